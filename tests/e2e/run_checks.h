// What every end-to-end test checks after a run: the rows as a person sees
// them, the shell's exit line in the terminal's own colors, and the modes back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/tmux_harness.h"

inline std::string repeated(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// Characters, not bytes: the rows are UTF-8.
inline int width_of(const std::string& text) {
  int n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// A title screen row inside the frame: text from column 3, blanks to column 78.
inline std::string framed(const std::string& inner) {
  return " ║" + inner + std::string(static_cast<std::size_t>(76 - width_of(inner)), ' ') + "║";
}

// The terminal modes a shell needs back: echo, line editing, signals, CR to LF, XON/XOFF, output processing.
inline void expect_modes_restored(const TerminalSession& session) {
  EXPECT_EQ(session.modes_after(), session.modes_before()) << "the terminal modes are as before the run";
  std::istringstream words(session.readable_modes_after());
  std::vector<std::string> seen;
  for (std::string w; words >> w;) seen.push_back(w.back() == ';' ? w.substr(0, w.size() - 1) : w);
  for (const char* mode : {"echo", "icanon", "isig", "icrnl", "ixon", "opost"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), mode), seen.end()) << mode << " is not on again";
  EXPECT_EQ(session.pane_value("#{cursor_flag}"), "1") << "the cursor is shown";
  EXPECT_EQ(session.pane_value("#{wrap_flag}"), "1") << "autowrap is on";
}

// The shell's "EXIT:n" on `row`, in the terminal's own colors: the program reset them.
inline void expect_exit_line(const TerminalSession& session, int row, int status) {
  ASSERT_TRUE(session.wait_for_text("EXIT:")) << session.picture();
  EXPECT_EQ(session.rows()[static_cast<std::size_t>(row - 1)], "EXIT:" + std::to_string(status)) << session.picture();
  const auto cells = session.colored_rows()[static_cast<std::size_t>(row - 1)];
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells[0].foreground, 39);
  EXPECT_EQ(cells[0].background, 49);
}

struct BbsDirectory {
  ScratchDirectory bbs;
  BbsDirectory() {
    bbs.write("SFNODE.DAT", node_record_with("NEWS\\"));
    bbs.write("NEWS/.keep", "");
  }
};

