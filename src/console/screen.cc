/*
 * Reads one row, counted from 1, as code page 437 bytes without colors.
 */
#include "console/screen.h"

std::string row_text(const Screen& screen, int row) {
  std::string text;
  for (int col = 1; col <= kScreenColumns; ++col) text.push_back(static_cast<char>(screen.at(col, row).glyph));
  return text;
}
