// Stopped from outside and continued, at a real terminal: while stopped the terminal is the
// shell's again (its modes, the cursor shown, default colors); continued, the program's modes are
// back, the screen is whole, and typed keys act.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_support.h"
#include "support/shell_tools.h"
#include "support/terminal_session.h"

namespace {

// The pane's terminal modes as `stty` reports them (-g when `settings`, else -a).
std::string pane_modes(const TerminalSession& session, bool settings) {
  return command_output("stty " + std::string(settings ? "-g" : "-a") + " < " +
                        shell_quoted(session.pane_value("#{pane_tty}")));
}

// Waits until the pane's modes are as `wanted` says; false after the timeout.
template <typename Wanted>
bool modes_become(const TerminalSession& session, Wanted wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (!wanted(pane_modes(session, true), pane_modes(session, false))) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// True when `stty -a` says the terminal is in the program's modes.
bool raw(const std::string& readable) {
  std::set<std::string> words;
  std::istringstream in(readable);
  for (std::string word; in >> word;) words.insert(word);
  for (const char* mode : {"-icanon", "-echo", "-isig", "-ixon", "-icrnl", "-opost"})
    if (!words.contains(mode)) return false;
  return true;
}

std::string numbered_rows(const std::vector<std::string>& rows) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) out += std::to_string(r + 1) + "|" + rows[r] + "\n";
  return out;
}

// Waits until the pane shows `expected` exactly.
bool pane_shows(const TerminalSession& session, const std::vector<std::string>& expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (session.rows() != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

pid_t pid_in(const std::filesystem::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  for (;;) {
    const std::string text = file_contents(file);
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(StopAndContinue, TheTerminalIsTheShellsWhileStoppedAndTheProgramsAgainAfter) {
  ScratchDirectory bbs;
  bbs.write("SFNODE.DAT", node_record_with("NEWS\\"));
  bbs.write("NEWS/.keep", "");
  const std::string pid_file = (bbs.path / "kavorn.pid").string();
  // An interactive shell with job control, as a sysop has: the program runs as its job, and when
  // it has stopped the shell waits for a line (the sysop's "fg") before continuing it.
  const std::string job = shell_quoted(kavorn_binary()) + " & echo $! > " + shell_quoted(pid_file) +
                          "; fg >/dev/null; read -r line; fg >/dev/null";
  TerminalSession session({bbs.path, {{"TERM", "xterm-256color"}}, {"bash", "--norc", "--noprofile", "-ic", job}, {}, 80, 25, {}});
  const pid_t program = pid_in(pid_file);
  ASSERT_GT(program, 0);
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  session.send_bytes("Board\x1a");  // a typed Ctrl-Z is a key, and stops nothing
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<std::string> before_stop = session.rows();
  ASSERT_TRUE(raw(pane_modes(session, false))) << pane_modes(session, false);

  kill(program, SIGTSTP);
  EXPECT_TRUE(modes_become(session, [&](const std::string& modes, const std::string&) {
    return modes == session.modes_before();
  })) << pane_modes(session, false);
  EXPECT_EQ(session.pane_value("#{cursor_flag}"), "1") << "the cursor is shown while stopped";
  EXPECT_EQ(session.pane_value("#{wrap_flag}"), "1") << "autowrap is on while stopped";

  session.send_bytes("\r");  // fg
  EXPECT_TRUE(modes_become(session, [](const std::string&, const std::string& readable) { return raw(readable); }))
      << pane_modes(session, false);
  EXPECT_TRUE(pane_shows(session, before_stop)) << "expected:\n" << numbered_rows(before_stop) << session.picture();
  EXPECT_EQ(session.pane_value("#{wrap_flag}"), "0") << "autowrap is the program's again";

  // Typed keys act: the subject goes on and Enter takes it.
  session.send_bytes(" news\rLine 1 of the news\r");
  EXPECT_TRUE(session.wait_for_text("Line 1 of the news")) << session.picture();
  kill(program, SIGTERM);
  EXPECT_EQ(session.exit_status(), 255);
  EXPECT_EQ(session.modes_after(), session.modes_before()) << session.readable_modes_after();
}

}  // namespace
