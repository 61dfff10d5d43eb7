// What every run at a real terminal must leave behind: the modes as they were
// before the run, the colors reset for the shell's next line, the cursor shown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/terminal_session.h"

// The row (1-based) where the shell wrote "EXIT:", 0 when it is not on the screen.
inline int exit_row(const TerminalSession& session) {
  const std::vector<std::string> rows = session.rows();
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (rows[r].rfind("EXIT:", 0) == 0) return static_cast<int>(r + 1);
  return 0;
}

inline void expect_terminal_as_found(const TerminalSession& session) {
  ASSERT_TRUE(session.wait_for_text("EXIT:")) << session.picture();
  EXPECT_EQ(session.modes_after(), session.modes_before()) << session.readable_modes_after();
  const int row = exit_row(session);
  ASSERT_NE(row, 0) << session.picture();
  EXPECT_EQ(session.sgr_of_first_cell(row), "") << "the shell's line is in the colors the program left\n"
                                                << session.picture();
  EXPECT_EQ(session.pane_value("#{cursor_flag}"), "1") << "the cursor is shown";
}
