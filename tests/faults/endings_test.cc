// Every way a run can end early, at a real terminal: Ctrl-Break by each of its
// signals and by the end of piped keys at each kind of screen, the terminal
// closed under the program, and an unexpected failure inside it. After each the
// terminal's modes are as before the run and its colors are reset.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "faults/fault_support.h"
#include "faults/terminal_checks.h"
#include "support/needed_tools.h"
#include "support/terminal_session.h"

namespace {

// A screen that waits for the sysop, the keys that lead there and what it shows.
struct Screen {
  const char* name;
  std::string keys;  // with CR for Enter
  const char* shows;
};

std::string without_last(std::string keys) {
  keys.pop_back();
  return keys;
}

const Screen kScreens[] = {
    {"subject prompt", "", "What Is Your Subject?"},
    {"line-entry editor", "Board news\r", "Char#"},
    {"main menu", keys_to_menu('\r'), "Enter Your Choice"},
    {"subject editor", without_last(keys_to_menu('\r')) + "N", "Do You Want To Change This?"},
    {"line editor", without_last(keys_to_menu('\r')) + "NN", "Edit Which Line?"},
    {"preview", keys_to_menu('\r') + "V", "Press Any Key To Return"},
};

struct BreakSignal {
  int number;
  const char* name;
};
const BreakSignal kSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};

// Opens the screen in a session that runs the program on the terminal.
void open_screen(const TerminalSession& session, const Screen& screen) {
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  session.send_bytes(screen.keys);
  ASSERT_TRUE(session.wait_for_text(screen.shows)) << screen.name << "\n" << session.picture();
}

TEST(Endings, EachBreakSignalAtEachScreenShowsCtrlCAndEndsWith255) {
  for (const Screen& screen : kScreens) {
    for (const BreakSignal& signal : kSignals) {
      SCOPED_TRACE(std::string(signal.name) + " at the " + screen.name);
      BbsWithOldPair bbs("", "");
      TerminalSession session({bbs.root.path, {}, {kavorn_binary()}, {}, 80, 25, {}});
      open_screen(session, screen);
      if (HasFatalFailure()) return;
      session.signal_program(signal.number);
      EXPECT_EQ(session.exit_status(), 255) << session.picture();
      EXPECT_NE(session.joined().find("^C"), std::string::npos) << session.picture();
      expect_terminal_as_found(session);
      EXPECT_EQ(bbs.read("ZAZOVURO.BBS"), "") << "nothing is written";
    }
  }
}

TEST(Endings, TheEndOfPipedKeysAtEachScreenIsCtrlBreak) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(std::string("the keys end at the ") + screen.name);
    BbsWithOldPair bbs("", "");
    bbs.root.write("keys", screen.keys);
    TerminalSession session({bbs.root.path, {}, {kavorn_binary()}, bbs.root.path / "keys", 80, 25, {}});
    EXPECT_EQ(session.exit_status(), 255) << session.picture();
    EXPECT_TRUE(session.wait_for_text(screen.shows)) << session.picture();
    EXPECT_NE(session.joined().find("^C"), std::string::npos) << session.picture();
    expect_terminal_as_found(session);
  }
}

// The parameter error's beep is the last thing that run does: a break during it still ends the
// run as Ctrl-Break, not as the orderly end that follows the beep.
TEST(Endings, ABreakDuringTheParameterErrorsBeepShowsCtrlCAndEndsWith255) {
  for (const BreakSignal& signal : kSignals) {
    SCOPED_TRACE(signal.name);
    BbsWithOldPair bbs("", "");
    // The beep lasts 350 ms from the moment the message is written, right at the start.
    const std::string shell = kavorn_binary() + " ONE TWO & sleep 0.15; kill -" +
                              std::to_string(signal.number) + " $!; wait $!";
    const PipedOutcome run = run_piped(bbs.root.path, {"/bin/sh", "-c", shell}, "");
    EXPECT_EQ(run.status, 255) << run.output;
    const std::size_t message = run.output.find("Paramater Error, Halting The Program!");
    ASSERT_NE(message, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("^C", message), std::string::npos) << "the break came after the message: " << run.output;
  }
}

TEST(Endings, ATerminalClosedUnderTheProgramEndsItAtOnce) {
  for (const Screen& screen : {kScreens[0], kScreens[2], kScreens[5]}) {
    SCOPED_TRACE(std::string("closed at the ") + screen.name);
    BbsWithOldPair bbs(old_newsletters(1000, "Plain"), old_newsletters(1000, "Color"));
    TerminalSession session({bbs.root.path, {}, {kavorn_binary()}, {}, 80, 25, {}});
    open_screen(session, screen);
    if (HasFatalFailure()) return;
    const pid_t pid = session.program_pid();
    ASSERT_GT(pid, 0);
    const auto start = std::chrono::steady_clock::now();
    session.kill_pane();
    EXPECT_TRUE(process_ends_within(pid, 2000)) << "the program outlived its terminal";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 2000);
    EXPECT_EQ(bbs.read("ZAZOVURO.BBS"), bbs.old_plain);
    EXPECT_FALSE(bbs.exists("BBS.TMP"));
  }
}

// The terminal goes away while the program ignores the hangup signal it would get (as under
// nohup, or when it is not in the terminal's foreground): reads and writes fail, and it still ends.
TEST(Endings, ATerminalThatGoesAwayWithoutAHangupSignalEndsItToo) {
  BbsWithOldPair bbs("", "");
  TerminalSession session({bbs.root.path, {}, {"/bin/sh", "-c", "trap '' HUP; exec setsid -w \"$0\"", kavorn_binary()}, {}, 80, 25, {}});
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  // setsid (the shell is no group leader, so it does not fork) leaves the program in a session of
  // its own under the same pid: no hangup signal reaches it.
  const pid_t pid = session.program_pid();
  ASSERT_GT(pid, 0);
  session.kill_pane();
  EXPECT_TRUE(process_ends_within(pid, 2000)) << "the program spins on a terminal that has gone";
}

// Memory that runs out when Append starts: the program says so in words, gives the terminal back,
// and both bulletins are put back as they were. (At the menu, with the program
// idle, its data size limit is lowered to what it uses, so the copy's buffers can't be had.)
TEST(Endings, AnUnexpectedFailureHandsTheTerminalBackAndKeepsTheOldNewsletters) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator ends the run itself when memory runs out";
#endif
  BbsWithOldPair bbs(old_newsletters(100000, "Plain"), old_newsletters(1000, "Color"));
  TerminalSession session({bbs.root.path, {}, {kavorn_binary()}, {}, 80, 25, {}});
  open_screen(session, kScreens[2]);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(limit_memory_to_what_it_uses(session.program_pid()));
  session.send_bytes("A");
  EXPECT_EQ(session.exit_status(), 1) << session.picture();
  EXPECT_TRUE(session.wait_for_text("kavorn: out of memory")) << session.picture();
  expect_terminal_as_found(session);
  EXPECT_EQ(bbs.read("ZAZOVURO.BBS"), bbs.old_plain);
  EXPECT_EQ(bbs.read("ZAZOVURO.CLR"), bbs.old_color);
  EXPECT_FALSE(bbs.exists("BBS.TMP") || bbs.exists("CLR.TMP")) << "a temporary file is left";
}

// A crash on the thread that copies the color bulletin's old newsletters (strace sends it SIGSEGV
// at one of its reads of CLR.TMP) ends the run as any crash does: the crash's own status, the
// terminal handed back, and each old bulletin whole in its temporary file.
TEST(Endings, ACrashWhileTheColorBulletinIsCopiedHandsTheTerminalBack) {
  if (std::string(STRACE_BINARY).empty()) GTEST_SKIP() << tool_not_found("strace");
  BbsWithOldPair bbs(old_newsletters(8 * 1024 * 1024, "Plain"), old_newsletters(8 * 1024 * 1024, "Color"));
  std::vector<std::string> command = under_strace({bbs.news("CLR.TMP").string(), "CLR.TMP"}, {"read:signal=SEGV:when=2"});
  TerminalSession session({bbs.root.path, {}, command, {}, 80, 25, {}});
  open_screen(session, kScreens[2]);
  if (HasFatalFailure()) return;
  session.send_bytes("A");
  EXPECT_EQ(session.exit_status(), 128 + SIGSEGV) << session.picture();
  expect_terminal_as_found(session);
  EXPECT_EQ(bbs.read("CLR.TMP"), bbs.old_color);
  EXPECT_EQ(bbs.read("BBS.TMP"), bbs.old_plain);
}

}  // namespace
