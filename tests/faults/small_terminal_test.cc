// Terminals smaller than 80x25, and resizes while the program runs: an 80x24
// pane shows exactly the top 24 rows of what an 80x25 terminal shows, a smaller
// one the notice that says so, nothing scrolls (tmux keeps no history), and
// after a resize back to 80x25 the screen is whole again.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_support.h"
#include "faults/terminal_checks.h"
#include "support/terminal_session.h"

namespace {

// The first `columns` characters of a UTF-8 row, trailing blanks removed.
std::string clipped(const std::string& row, int columns) {
  std::size_t end = 0;
  for (int n = 0; end < row.size() && n <= columns; ++end)
    if ((static_cast<unsigned char>(row[end]) & 0xC0) != 0x80 && ++n > columns) break;
  std::string out = row.substr(0, end);
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

std::vector<std::string> clipped(const std::vector<std::string>& rows, int columns, int height) {
  std::vector<std::string> out;
  for (int r = 0; r < height; ++r) out.push_back(clipped(rows[static_cast<std::size_t>(r)], columns));
  return out;
}

std::string numbered(const std::vector<std::string>& rows) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) out += std::to_string(r + 1) + "|" + rows[r] + "\n";
  return out;
}

// Waits until the pane shows exactly `expected`; false (and the last picture) after the timeout.
bool shows(const TerminalSession& session, const std::vector<std::string>& expected, std::string& seen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  for (;;) {
    const std::vector<std::string> rows = session.rows();
    if (rows == expected) return true;
    seen = numbered(rows);
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A BBS whose newsletter directory is NEWS\, so every run's title screen is the same.
struct RelativeBbs {
  ScratchDirectory root;
  RelativeBbs() {
    root.write("SFNODE.DAT", node_record_with("NEWS\\"));
    root.write("NEWS/.keep", "");
  }
};

// One step of the run: keys, then what the 80x25 terminal shows when they have been taken.
struct Step {
  std::string keys;
  std::string shown_when_done;
};

const std::vector<Step>& steps() {
  static const std::vector<Step> list = [] {
    std::string lines;
    for (int n = 1; n <= 14; ++n) lines += "Line " + std::to_string(n) + " of the news\r";
    return std::vector<Step>{{"", "What Is Your Subject?"},
                             {"Board news\r" + lines.substr(0, lines.find("Line 4")), "Line 3 of the news"},
                             {lines.substr(lines.find("Line 4")) + "Y", "Enter Your Choice"},
                             {"V", "Press Any Key To Return"}};
  }();
  return list;
}

// What an 80x25 terminal shows after each step.
const std::vector<std::vector<std::string>>& full_pictures() {
  static const std::vector<std::vector<std::string>> pictures = [] {
    std::vector<std::vector<std::string>> out;
    RelativeBbs bbs;
    TerminalSession session({bbs.root.path, {}, {kavorn_binary()}, {}, 80, 25, {}});
    for (const Step& step : steps()) {
      session.send_bytes(step.keys);
      session.wait_for_text(step.shown_when_done);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      out.push_back(session.rows());
    }
    return out;
  }();
  return pictures;
}

struct Size {
  int columns, rows;
};

// What a terminal too small shows: the notice on its first row, nothing else.
std::vector<std::string> notice_picture(int columns, int rows) {
  std::vector<std::string> out(static_cast<std::size_t>(rows));
  out[0] = clipped("kavorn needs 80x25; this terminal is " + std::to_string(columns) + "x" + std::to_string(rows), columns);
  return out;
}

TEST(SmallTerminal, At80x24TheScreenIsClippedAndNeverScrolls) {
  RelativeBbs bbs;
  TerminalSession session({bbs.root.path, {}, {kavorn_binary()}, {}, 80, 24, {}});
  for (std::size_t s = 0; s < steps().size(); ++s) {
    session.send_bytes(steps()[s].keys);
    std::string seen;
    EXPECT_TRUE(shows(session, clipped(full_pictures()[s], 80, 24), seen))
        << "after step " << s << ", expected:\n"
        << numbered(clipped(full_pictures()[s], 80, 24)) << "seen:\n"
        << seen;
    EXPECT_EQ(session.pane_value("#{history_size}"), "0") << "the terminal scrolled";
  }
  session.signal_program(SIGTERM);
  EXPECT_EQ(session.exit_status(), 255);
  expect_terminal_as_found(session);
}

TEST(SmallTerminal, ATerminalTooSmallShowsTheNoticeAndKeysStillGoToTheScreen) {
  for (const Size size : {Size{70, 20}, Size{79, 25}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    RelativeBbs bbs;
    TerminalSession session({bbs.root.path, {}, {kavorn_binary()}, {}, size.columns, size.rows, {}});
    std::string seen;
    ASSERT_TRUE(shows(session, notice_picture(size.columns, size.rows), seen)) << seen;
    EXPECT_EQ(session.pane_value("#{history_size}"), "0") << "the notice scrolled the terminal";
    // The subject and three lines typed blind: they reach the screen that waits for them.
    session.send_bytes(steps()[1].keys);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(shows(session, notice_picture(size.columns, size.rows), seen)) << seen;
    EXPECT_EQ(session.pane_value("#{history_size}"), "0") << "typing scrolled the terminal";
    session.resize(80, 25);
    EXPECT_TRUE(shows(session, full_pictures()[1], seen)) << "at 80x25:\n" << seen;
    // tmux keeps what a whole-screen clear wipes (the notice's row) in its history; nothing more.
    EXPECT_LE(std::stoi(session.pane_value("#{history_size}")), 1) << "the terminal scrolled";
    session.signal_program(SIGTERM);
    EXPECT_EQ(session.exit_status(), 255);
    expect_terminal_as_found(session);
  }
}

TEST(SmallTerminal, AResizeWhileRunningDrawsTheScreenWholeAgain) {
  RelativeBbs bbs;
  TerminalSession session({bbs.root.path, {}, {kavorn_binary()}, {}, 60, 20, {}});
  std::string seen;
  for (std::size_t s = 0; s < steps().size(); ++s) {
    session.send_bytes(steps()[s].keys);
    const std::vector<std::string>& full = full_pictures()[s];
    ASSERT_TRUE(shows(session, notice_picture(60, 20), seen)) << "step " << s << " at 60x20:\n" << seen;
    session.resize(80, 25);
    EXPECT_TRUE(shows(session, full, seen)) << "step " << s << " back at 80x25:\n" << seen;
    session.resize(80, 24);
    EXPECT_TRUE(shows(session, clipped(full, 80, 24), seen)) << "step " << s << " at 80x24:\n" << seen;
    session.resize(70, 22);
    EXPECT_TRUE(shows(session, notice_picture(70, 22), seen)) << "step " << s << " at 70x22:\n" << seen;
    session.resize(60, 20);
    EXPECT_TRUE(shows(session, notice_picture(60, 20), seen)) << "step " << s << " at 60x20 again:\n" << seen;
  }
  session.resize(80, 25);
  EXPECT_TRUE(shows(session, full_pictures().back(), seen)) << seen;
  session.signal_program(SIGTERM);
  EXPECT_EQ(session.exit_status(), 255);
  expect_terminal_as_found(session);
}

}  // namespace

// A run that has no controlling terminal (su -c starts one so) is sent no SIGWINCH: made large
// enough, the terminal gets the whole screen back at the next key all the same.
TEST(SmallTerminal, WithoutAControllingTerminalTheScreenComesBackAtTheNextKey) {
  RelativeBbs bbs;
  TerminalSession session({bbs.root.path, {}, {"setsid", "-w", kavorn_binary()}, {}, 70, 20, {}});
  std::string seen;
  ASSERT_TRUE(shows(session, notice_picture(70, 20), seen)) << seen;
  session.resize(80, 25);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  session.send_bytes("B");
  EXPECT_TRUE(session.wait_for_text("What Is Your Subject?")) << numbered(session.rows());
}
