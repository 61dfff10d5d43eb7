// A caller with a real telnet client, in a real terminal, at a small test BBS that starts kavorn as
// its door: on the caller's socket (DOOR32.SYS), and on standard input and output the board relays
// (DOOR32.SYS and DOOR.SYS). The newsletter typed and Appended makes the same bulletins, byte for
// byte, as the same newsletter written from a file at a shell.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/run_checks.h"
#include "e2e/tmux_harness.h"
#include "support/needed_tools.h"

namespace {

// Plays a complete call once for each way the board can hand over the connection, then compares
// the bulletins with a reference made at a shell. write_from runs kavorn directly to build the
// reference and each site's starting state; start_board forks the board, which is given paths for
// its port and status, and wait_for_file polls for both. A telnet client in a terminal session
// then types the text that newsletter_file holds, so the typed lines and that function must change
// together.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The text of `path` once it is there; empty after the timeout.
std::string wait_for_file(const std::filesystem::path& path, int timeout_ms) {
  // Looks every 50 ms, so a timeout of 5000 means up to 100 looks.
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    if (std::filesystem::exists(path)) return contents(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

// Runs in `dir` so that SFPATH=. means that directory, and under env -i so that no setting of the
// tester's own shell gets in. `mode` is the kavorn option, --overwrite or --append, and the result
// is the command's exit status.
int write_from(const std::filesystem::path& dir, const std::string& text, const char* mode) {
  std::ofstream(dir / "from.txt", std::ios::binary) << text;
  const std::string command = "cd '" + dir.string() + "' && env -i PATH=/usr/bin:/bin SFPATH=. "
                              "KAVORN_SYSOP='Mara Quill' KAVORN_BBS='The Test Board' " KAVORN_BINARY
                              " --from from.txt " + mode + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::filesystem::remove(dir / "from.txt");
  return WEXITSTATUS(status);
}

const char* const kOlder = "Last Week\nAn older line\n";

std::string newsletter_file() {
  std::string text = "Telnet Night\n";
  for (int n = 1; n <= 14; ++n) text += "Line " + std::to_string(n) + " typed at the board\n";
  return text;
}

// The test board, started with `mode`, in the background; its process.
pid_t start_board(const std::string& mode, const BbsDirectory& site) {
  const pid_t board = fork();
  if (board == 0) {
    // The board starts with only the four settings below, whatever the test itself was run with.
    clearenv();
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("SFPATH", site.bbs.path.c_str(), 1);
    setenv("KAVORN_SYSOP", "Mara Quill", 1);
    setenv("KAVORN_BBS", "The Test Board", 1);
    const std::string port = (site.bbs.path / ".port").string(), status = (site.bbs.path / ".status").string();
    execl(KAVORN_TEST_BBS, KAVORN_TEST_BBS, mode.c_str(), port.c_str(), status.c_str(), site.bbs.path.c_str(),
          KAVORN_BINARY, static_cast<char*>(nullptr));
    // Reached only if execl fails; leaving at once keeps the child from returning into the test
    // and running it a second time.
    _exit(127);
  }
  return board;
}

TEST(DoorTelnet, ACallerWithATelnetClientTypesANewsletterAndAppendsIt) {
  if (!tool_on_path("tmux")) GTEST_SKIP() << tool_not_found("tmux");
  if (!tool_on_path("telnet")) GTEST_SKIP() << tool_not_found("telnet");
  // The reference is built once, in two steps. Each site below gets only the first step, and the
  // caller's Append has to supply the second.
  BbsDirectory reference;
  ASSERT_EQ(write_from(reference.bbs.path, kOlder, "--overwrite"), 0);
  ASSERT_EQ(write_from(reference.bbs.path, newsletter_file(), "--append"), 0);
  for (const char* mode : {"socket", "stdio32", "stdiosys"}) {
    SCOPED_TRACE(mode);
    BbsDirectory site;
    ASSERT_EQ(write_from(site.bbs.path, kOlder, "--overwrite"), 0);
    const pid_t board = start_board(mode, site);
    std::string port = wait_for_file(site.bbs.path / ".port", 5000);
    ASSERT_FALSE(port.empty()) << "the board listens";
    // The last character of the port file is not part of the telnet argument. The assertion above
    // matters here too, as pop_back needs a string that is not empty.
    port.pop_back();
    TerminalStart start;
    start.directory = site.bbs.path;
    start.command = {"telnet", "127.0.0.1", port};
    TerminalSession caller(start);
    // Every stage waits for its prompt before typing, so keys are not sent ahead of the screen
    // meant to take them.
    ASSERT_TRUE(caller.wait_for_text("What Is Your Subject?")) << caller.picture();
    caller.type("Telnet Night");
    caller.press("Enter");
    ASSERT_TRUE(caller.wait_for_text("Insert Mode Line# 1")) << caller.picture();
    for (int n = 1; n <= 14; ++n) {
      caller.type("Line " + std::to_string(n) + " typed at the board");
      caller.press("Enter");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(caller.wait_for_text("Is This Information Correct?")) << caller.picture();
    caller.type("Y");
    ASSERT_TRUE(caller.wait_for_text("ppend")) << caller.picture();
    caller.type("A");
    // Waiting up to 15 seconds for the status also keeps the comparisons below from reading the
    // bulletins too early.
    EXPECT_EQ(wait_for_file(site.bbs.path / ".status", 15000), "0\n") << caller.picture();
    EXPECT_TRUE(caller.wait_for_text("Back at the test board.")) << caller.picture();
    int status = 0;
    if (waitpid(board, &status, 0) != board) kill(board, SIGKILL);
    // Compared as a bool so that a failure prints the site's bulletin once, not both files as
    // escaped strings.
    EXPECT_TRUE(contents(site.bbs.path / "NEWS/ZAZOVURO.BBS") == contents(reference.bbs.path / "NEWS/ZAZOVURO.BBS"))
        << contents(site.bbs.path / "NEWS/ZAZOVURO.BBS");
    EXPECT_TRUE(contents(site.bbs.path / "NEWS/ZAZOVURO.CLR") == contents(reference.bbs.path / "NEWS/ZAZOVURO.CLR"));
    // A run cut short leaves its text in KAVORN.SAV; one that ends with Append must leave none.
    EXPECT_FALSE(std::filesystem::exists(site.bbs.path / "KAVORN.SAV"));
  }
}

}  // namespace
