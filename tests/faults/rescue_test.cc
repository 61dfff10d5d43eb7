// The rescue file at a real terminal: every end the sysop did not choose, after
// some typing, leaves KAVORN.SAV with exactly what was typed and says so once
// the terminal is back; the exit status and the terminal's modes are as on any
// such end. The ends the sysop chose leave no rescue file.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "faults/fault_support.h"
#include "faults/terminal_checks.h"
#include "support/rescue_text.h"
#include "support/shell_tools.h"
#include "support/terminal_session.h"

namespace {

// Each \r ends a line: "Board news" is the subject and "First line" a whole line. "Second li" has
// no \r after it, so the tests that type this also check that an unfinished line reaches the
// rescue file.
const std::string kTyped = "Board news\rFirst line\rSecond li";

std::vector<std::string> fourteen_lines() {
  std::vector<std::string> lines;
  for (int n = 1; n <= 14; ++n) lines.push_back("Line " + std::to_string(n) + " of the news");
  return lines;
}

// A BBS to start in, and a home of its own for the fallback.
struct RescueAtTerminal {
  BbsWithOldPair bbs{"", ""};
  ScratchDirectory home;
  std::filesystem::path saved(const std::string& name = "KAVORN.SAV") const { return bbs.root.path / name; }
  // HOME points into the scratch directory, so a rescue that falls back there never lands in the
  // home of whoever runs the tests.
  TerminalStart start(std::filesystem::path keys = {}) const {
    return {bbs.root.path, {{"HOME", home.path.string()}}, {kavorn_binary()}, std::move(keys), 80, 25, {}};
  }
  std::string message(const std::filesystem::path& path) const {
    return "kavorn: the newsletter was saved in " + path.string();
  }
};

// Types the subject and part of two lines, and waits until the word in progress shows.
void type_some(const TerminalSession& session) {
  // A failed ASSERT here returns only from this helper, so each caller checks HasFatalFailure()
  // before it goes on.
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  session.send_bytes(kTyped);
  // Once the last typed letters show, the program has taken every key. A signal sent sooner could
  // leave a shorter rescue than the one expected.
  ASSERT_TRUE(session.wait_for_text("Second li")) << session.picture();
}

// Call this after exit_status(): the file is read at once, without waiting, while the message is
// waited for.
void expect_rescued(const RescueAtTerminal& r, const TerminalSession& session, const std::string& text) {
  EXPECT_EQ(file_contents(r.saved()), text);
  EXPECT_TRUE(session.wait_for_text(r.message(r.saved()))) << session.picture();
}

TEST(Rescue, EachBreakSignalSavesWhatWasTypedAndSaysWhere) {
  for (const int signal_number : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    // Each signal gets a fresh directory, because a KAVORN.SAV left by the previous round would
    // send the next rescue to KAVORN.S01.
    RescueAtTerminal r;
    TerminalSession session(r.start());
    type_some(session);
    if (HasFatalFailure()) return;
    session.signal_program(signal_number);
    EXPECT_EQ(session.exit_status(), 255) << session.picture();
    expect_rescued(r, session, rescue_of("Board news", {"First line", "Second li"}));
    expect_terminal_as_found(session);
  }
}

TEST(Rescue, TheEndOfPipedKeysSavesWhatWasTyped) {
  RescueAtTerminal r;
  // The keys end in the middle of "Second li", so the input runs out while a line is still being
  // typed.
  r.bbs.root.write("keys", kTyped);
  TerminalSession session(r.start(r.bbs.root.path / "keys"));
  EXPECT_EQ(session.exit_status(), 255) << session.picture();
  expect_rescued(r, session, rescue_of("Board news", {"First line", "Second li"}));
  expect_terminal_as_found(session);
}

TEST(Rescue, ATerminalClosedUnderTheProgramStillLeavesTheFile) {
  RescueAtTerminal r;
  TerminalSession session(r.start());
  type_some(session);
  if (HasFatalFailure()) return;
  // The pid is taken while the pane still exists. With the terminal gone there is no screen to
  // read, so the test waits for the process to end and then checks the file alone.
  const pid_t pid = session.program_pid();
  session.kill_pane();
  EXPECT_TRUE(process_ends_within(pid, 2000));
  EXPECT_EQ(file_contents(r.saved()), rescue_of("Board news", {"First line", "Second li"}));
}

TEST(Rescue, ARunTimeErrorWhileWritingKeepsItsLineAndStatusAndSavesTheNewsletter) {
  RescueAtTerminal r;
  TerminalSession session(r.start());
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  session.send_bytes(keys_to_menu('\r'));
  ASSERT_TRUE(session.wait_for_text("Enter Your Choice")) << session.picture();
  // The directory goes only once the menu is up, so the failure comes when O creates the bulletin.
  // KAVORN.SAV belongs in the starting directory above NEWS and can still be written.
  std::filesystem::remove_all(r.bbs.root.path / "NEWS");
  session.send_bytes("O");
  EXPECT_EQ(session.exit_status(), 3) << session.picture();
  ASSERT_TRUE(session.wait_for_text("EXIT:"));
  EXPECT_NE(session.joined().find(runtime_error_message(3, "create " + r.bbs.dos("ZAZOVURO.BBS"))), std::string::npos)
      << session.picture();
  expect_rescued(r, session, rescue_of("Board news", fourteen_lines()));
  expect_terminal_as_found(session);
}

// Memory runs out when Append starts (the data size limit lowered to what the idle program uses).
TEST(Rescue, AnUnexpectedFailureSavesTheNewsletter) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator ends the run itself when memory runs out";
#endif
  RescueAtTerminal r;
  // The large old bulletin is in place before the program starts, to give Append something that
  // needs more memory than the idle program holds.
  r.bbs.root.write("NEWS/ZAZOVURO.BBS", old_newsletters(100000, "Plain"));
  TerminalSession session(r.start());
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  session.send_bytes(keys_to_menu('\r'));
  ASSERT_TRUE(session.wait_for_text("Enter Your Choice")) << session.picture();
  // The limit is set only at the menu, after all typing is done, so that start-up and editing are
  // not what runs out of memory.
  ASSERT_TRUE(limit_memory_to_what_it_uses(session.program_pid()));
  session.send_bytes("A");
  EXPECT_EQ(session.exit_status(), 1) << session.picture();
  EXPECT_TRUE(session.wait_for_text("kavorn: out of memory")) << session.picture();
  expect_rescued(r, session, rescue_of("Board news", fourteen_lines()));
  expect_terminal_as_found(session);
}

TEST(Rescue, TheEndsTheSysopChoseLeaveNoRescueFile) {
  const struct {
    const char* name;
    std::string keys;
  } cases[] = {
      {"the exit screen from the menu", keys_to_menu('\r') + "\x1B"},
      {"Quit, Yes", keys_to_menu('\r') + "QY"},
      {"the bulletins written", keys_to_menu('\r') + "O"},
      {"the shutdown message", "Board news\r\x1B\x1B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RescueAtTerminal r;
    TerminalSession session(r.start());
    ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
    session.send_bytes(c.keys);
    EXPECT_EQ(session.exit_status(), 0) << session.picture();
    EXPECT_FALSE(std::filesystem::exists(r.saved())) << session.picture();
    // The prefix "kavorn:" begins both the saved message and the out of memory message, so this
    // one search rules out either.
    EXPECT_EQ(session.joined().find("kavorn:"), std::string::npos) << session.picture();
  }
}

TEST(Rescue, AnExistingRescueFileIsNeverReplaced) {
  RescueAtTerminal r;
  r.bbs.root.write("KAVORN.SAV", "an older rescue\n");
  TerminalSession session(r.start());
  type_some(session);
  if (HasFatalFailure()) return;
  session.signal_program(SIGHUP);
  EXPECT_EQ(session.exit_status(), 255) << session.picture();
  EXPECT_EQ(file_contents(r.saved()), "an older rescue\n");
  // With KAVORN.SAV taken, the rescue goes to the next name, and the message must give that name.
  EXPECT_EQ(file_contents(r.saved("KAVORN.S01")), rescue_of("Board news", {"First line", "Second li"}));
  EXPECT_TRUE(session.wait_for_text(r.message(r.saved("KAVORN.S01")))) << session.picture();
}

// As root the program would write where permissions forbid, so it runs as an ordinary user there.
TEST(Rescue, AStartingDirectoryThatCantBeWrittenFallsBackToHome) {
  RescueAtTerminal r;
  TerminalStart start = r.start();
  if (geteuid() == 0) {
    // The groups are cleared too, since one kept from root could still grant write access.
    start.command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kavorn_binary()};
    chmod(r.bbs.root.path.c_str(), 0755);  // its own but not its to write
    // The scratch home was made by root, so it is opened to the ordinary user; otherwise the
    // fallback would fail as well.
    chmod(r.home.path.c_str(), 0777);
  } else {
    chmod(r.bbs.root.path.c_str(), 0555);
  }
  {
    TerminalSession session(start);
    type_some(session);
    // No early return here, unlike the other tests: the chmod at the end must run even when typing
    // failed.
    if (!HasFatalFailure()) {
      session.signal_program(SIGTERM);
      EXPECT_EQ(session.exit_status(), 255) << session.picture();
      EXPECT_FALSE(std::filesystem::exists(r.saved()));
      EXPECT_EQ(file_contents(r.home.path / "KAVORN.SAV"), rescue_of("Board news", {"First line", "Second li"}));
      EXPECT_TRUE(session.wait_for_text(r.message(r.home.path / "KAVORN.SAV"))) << session.picture();
      expect_terminal_as_found(session);
    }
  }
  // Gives the owner write permission back, without which an ordinary user could not delete the
  // entries in this directory.
  chmod(r.bbs.root.path.c_str(), 0755);
}

}  // namespace
