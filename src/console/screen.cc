/*
 * Reads the row-major cells of a screen one row at a time, either as raw glyph bytes or to copy
 * marked rows into a second screen.
 */
#include "console/screen.h"

#include <algorithm>

std::string row_text(const Screen& screen, int row) {
  std::string text;
  for (int col = 1; col <= kScreenColumns; ++col) text.push_back(static_cast<char>(screen.at(col, row).glyph));
  return text;
}

void take_changed_rows(Screen& to, const Screen& from) {
  for (int row = 1; row <= kScreenRows; ++row)
    if (from.rows_changed & row_bit(row))
      std::copy_n(&from.at(1, row), kScreenColumns, &to.at(1, row));
  to.cursor_column = from.cursor_column;
  to.cursor_row = from.cursor_row;
  to.attribute = from.attribute;
  to.cursor_shown = from.cursor_shown;
  to.cursor_start_line = from.cursor_start_line;
  to.cursor_end_line = from.cursor_end_line;
  to.owned = from.owned;
  // Or-ed, not assigned: with row 3 (0x4) still undrawn and row 5 (0x10) arriving, 0x14 keeps
  // both; assignment would lose row 3.
  to.rows_changed |= from.rows_changed;
}
