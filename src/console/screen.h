// The 80x25 text screen that every console operation acts on; the terminal
// backend only ever copies it out.
#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// A PC text attribute: bits 0-3 foreground, bits 4-6 background, bit 7 blink.
using Attribute = std::uint8_t;
inline constexpr Attribute kStartupAttribute = 0x07;  // light gray on black

inline constexpr int foreground_of(Attribute a) { return a & 0x0F; }
inline constexpr int background_of(Attribute a) { return (a >> 4) & 0x07; }
inline constexpr bool blinks(Attribute a) { return (a & 0x80) != 0; }

struct Cell {
  unsigned char glyph = ' ';          // code page 437 byte
  Attribute attribute = kStartupAttribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A set of rows as bits, row 1 the lowest.
using RowSet = std::uint32_t;
inline constexpr RowSet kAllRows = (RowSet{1} << kScreenRows) - 1;
inline constexpr RowSet row_bit(int row) { return RowSet{1} << (row - 1); }

struct Screen {
  std::array<Cell, kScreenColumns * kScreenRows> cells{};  // row-major, row 1 first
  int cursor_column = 1;                // 1 to 80
  int cursor_row = 1;                   // 1 to 25
  Attribute attribute = kStartupAttribute;  // colors the next write uses
  bool cursor_shown = true;             // the cursor's shape is set, not scan line 32
  int cursor_start_line = 6;            // scan lines of the shown cursor
  int cursor_end_line = 7;
  bool owned = false;                   // set by the first clear: from then on the program owns the top-left 80x25
  // The rows whose cells may differ from the screen last handed to the backend: the console marks
  // every row it writes and clears the marks once the backend has the screen, so that the terminal
  // backend's update looks at what changed, not at all 2,000 cells. A new screen has them all.
  RowSet rows_changed = kAllRows;

  Cell& at(int column, int row) { return cells[(row - 1) * kScreenColumns + (column - 1)]; }
  const Cell& at(int column, int row) const { return cells[(row - 1) * kScreenColumns + (column - 1)]; }
};

// The 80 glyph bytes of a row, for tests and pictures.
std::string row_text(const Screen& screen, int row);

// Brings `to` up to `from` where the rows `from` marks have changed, and everything but the cells;
// `to` keeps the marks of both, for whoever looks at what changed since it was last drawn.
void take_changed_rows(Screen& to, const Screen& from);
