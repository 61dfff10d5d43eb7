#include "console/renderer.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>

#include "console/cp437.h"

namespace {

// DOS color n (0 to 7) is ANSI color kAnsiOfDos[n]: the PC counts blue as 1, ANSI counts red.
constexpr std::array<int, 8> kAnsiOfDos = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::string_view kSaveCursor = "\x1b" "7";     // DECSC: place and colors
constexpr std::string_view kRestoreCursor = "\x1b" "8";  // DECRC
constexpr int kUnderlineShape = 3;                       // DECSCUSR blinking underline, as on a PC
constexpr int kBlockShape = 1;                           // DECSCUSR blinking block

int foreground_code(int dos) { return dos < 8 ? 30 + kAnsiOfDos[dos] : 90 + kAnsiOfDos[dos - 8]; }
int background_code(int dos) { return 40 + kAnsiOfDos[dos]; }

const TerminalProfile& profile_of(const TerminalPicture& p) {
  return p.profile != nullptr ? *p.profile : xterm_utf8_profile();
}
const TerminalCapabilities& can(const TerminalPicture& p) { return profile_of(p).can; }
std::string_view glyph_bytes(const TerminalPicture& p, unsigned char glyph) { return profile_of(p).glyphs[glyph].view(); }

// The colors as the terminal can show them: none at all, no blink, or bright only by bold.
Attribute shown_attribute(const TerminalCapabilities& c, Attribute a) {
  if (c.colors == 0) return kStartupAttribute;
  if (!c.blink) a = static_cast<Attribute>(a & 0x7F);
  if (c.colors == 8 && !c.bold) a = static_cast<Attribute>(a & ~0x08);
  return a;
}

// True when the terminal shows every attribute as the screen model holds it.
bool shows_every_attribute(const TerminalCapabilities& c) {
  return c.colors != 0 && c.blink && (c.colors == 16 || c.bold);
}

int visible_columns(const TerminalPicture& p) { return std::min(kScreenColumns, p.size.columns); }
int visible_rows(const TerminalPicture& p) { return std::min(kScreenRows, p.size.rows); }

// The digits of n (n >= 0).
std::size_t digits(int n) {
  if (n < 10) return 1;
  if (n < 100) return 2;
  std::size_t count = 3;
  for (n /= 1000; n > 0; n /= 10) ++count;
  return count;
}

void append_number(std::string& out, int n) {
  char text[12];
  std::size_t at = sizeof text;
  do {
    text[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  out.append(text + at, sizeof text - at);
}

// CSI n final, the parameter left out when it is the default 1.
std::size_t csi_size(int n) { return 3 + (n != 1 ? digits(n) : 0); }
void append_csi(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) append_number(out, n);
  out.push_back(final);
}

// The parameters of one SGR sequence, appended where they go: no piece of it is built apart.
struct SgrCodes {
  std::string& out;
  std::size_t start;  // where the sequence's first parameter goes
  void add(int code) {
    if (out.size() > start) out.push_back(';');
    append_number(out, code);
  }
};

// The SGR parameters that set `to` from nothing (after a reset): the ANSI-BBS way on an
// eight-color terminal, bold standing for the bright colors.
void add_full_attribute(SgrCodes& codes, Attribute to, const TerminalCapabilities& c) {
  codes.add(0);
  if (c.colors == 8 && c.bold && foreground_of(to) >= 8) codes.add(1);
  if (c.blink && blinks(to)) codes.add(5);
  codes.add(c.colors == 8 ? 30 + kAnsiOfDos[foreground_of(to) & 7] : foreground_code(foreground_of(to)));
  codes.add(background_code(background_of(to)));
}

// Appends the SGR sequence that changes the terminal's colors from `from` (-1: not known) to `to`;
// nothing when they look the same or the terminal has no colors.
void append_sgr(std::string& out, int from, Attribute to, const TerminalProfile& profile) {
  const TerminalCapabilities& c = profile.can;
  if (c.colors == 0) return;
  to = shown_attribute(c, to);
  const Attribute was = from < 0 ? to : shown_attribute(c, static_cast<Attribute>(from));
  if (from >= 0 && was == to) return;
  out += "\x1b[";
  SgrCodes codes{out, out.size()};
  const bool bright_was = c.colors == 8 && foreground_of(was) >= 8, bright = c.colors == 8 && foreground_of(to) >= 8;
  // Only SGR 0 ends bold, and blinking too where the terminal has no SGR 25.
  if (from < 0 || (bright_was && !bright) || (blinks(was) && !blinks(to) && !(c.colors == 16 && c.attributes_off))) {
    add_full_attribute(codes, to, c);
    out.push_back('m');
    return;
  }
  if (blinks(was) != blinks(to)) codes.add(blinks(to) ? 5 : 25);
  if (bright && !bright_was) codes.add(1);
  if (c.colors == 8) {
    if ((foreground_of(was) & 7) != (foreground_of(to) & 7)) codes.add(30 + kAnsiOfDos[foreground_of(to) & 7]);
  } else if (foreground_of(was) != foreground_of(to)) {
    codes.add(foreground_code(foreground_of(to)));
  }
  if (background_of(was) != background_of(to)) codes.add(background_code(background_of(to)));
  out.push_back('m');
}

// The visible cells that differ from what the terminal shows, in row-major order: found once per
// update and shared by every order of painting tried.
struct Changes {
  std::array<std::uint16_t, kScreenColumns * kScreenRows> cells;
  std::size_t count = 0;
};

// A picture under construction and the bytes that got it there. The cells it has sent are marked
// rather than copied, so trying an order of painting costs no copy of the screen.
struct Paint {
  const TerminalPicture* before;  // the terminal as the update found it
  const Changes* changes;
  std::bitset<kScreenColumns * kScreenRows> sent{};  // cells this order has sent: they show the screen's
  int cursor_column;
  int cursor_row;
  int attribute;
  std::string out;
};

Paint start_paint(const TerminalPicture& p, const Changes& changes) {
  return Paint{&p, &changes, {}, p.cursor_column, p.cursor_row, p.attribute, {}};
}

// The same paint made fresh again for the next order, its buffer kept.
void restart_paint(Paint& t) {
  t.sent.reset();
  t.cursor_column = t.before->cursor_column;
  t.cursor_row = t.before->cursor_row;
  t.attribute = t.before->attribute;
  t.out.clear();
}

std::size_t index_of(int column, int row) { return static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1); }

// True when the cell still differs from what the terminal shows, this order's sending included.
bool changed(const Paint& t, const Screen& s, int column, int row) {
  const std::size_t i = index_of(column, row);
  return !t.sent[i] && !(t.before->shown.cells[i] == s.cells[i]);
}

// The size of rewriting the unchanged cells up to `column` on the cursor's row, when that is shorter
// than `limit` bytes; 0 when the cells can't be rewritten as they stand (their colors differ from the
// terminal's).
std::size_t gap_rewrite_size(const Paint& t, const Screen& s, int column, std::size_t limit) {
  const int x = t.cursor_column, y = t.cursor_row;
  if (x == kUnknown || y == kUnknown || x >= column || t.attribute < 0) return 0;
  std::size_t size = 0;
  for (int c = x; c < column; ++c) {
    const Cell& cell = s.at(c, y);
    if (changed(t, s, c, y) || cell.attribute != t.attribute) return 0;
    size += glyph_bytes(*t.before, cell.glyph).size();
    if (size >= limit) return 0;
  }
  return size;
}

// One way of moving the terminal's cursor along one axis.
enum class Step { None, LineFeeds, Down, Up, ReverseIndex, ToRow, Backspaces, Left, Right, Return, ReturnRight, ToColumn };

struct AxisMove {
  Step step;
  int count;  // lines, columns, or the row or column reached
};

std::size_t move_size(AxisMove m) {
  switch (m.step) {
    case Step::None: return 0;
    case Step::LineFeeds:
    case Step::Backspaces: return static_cast<std::size_t>(m.count);
    case Step::ReverseIndex: return 2;
    case Step::Return: return 1;
    case Step::ReturnRight: return 1 + csi_size(m.count);
    default: return csi_size(m.count);
  }
}

void append_move(std::string& out, AxisMove m) {
  switch (m.step) {
    case Step::None: return;
    case Step::LineFeeds: out.append(static_cast<std::size_t>(m.count), '\n'); return;
    case Step::Backspaces: out.append(static_cast<std::size_t>(m.count), '\b'); return;
    case Step::ReverseIndex: out += "\x1bM"; return;
    case Step::Return: out.push_back('\r'); return;
    case Step::ReturnRight: out.push_back('\r'); append_csi(out, m.count, 'C'); return;
    case Step::Down: append_csi(out, m.count, 'B'); return;
    case Step::Up: append_csi(out, m.count, 'A'); return;
    case Step::ToRow: append_csi(out, m.count, 'd'); return;
    case Step::Left: append_csi(out, m.count, 'D'); return;
    case Step::Right: append_csi(out, m.count, 'C'); return;
    case Step::ToColumn: append_csi(out, m.count, 'G'); return;
  }
}

// Appends the shortest bytes that take the terminal's cursor to (column, row): CUP, or a row move
// (LF, CUD, CUU, RI, VPA) joined with a column move (BS, CUB, CUF, CR, CHA), or rewriting the
// cells in between; each only where the terminal has it, but CUP always (the screen needs it).
// The candidates are weighed by their sizes; only the one chosen is written.
void append_cheapest_move(Paint& t, const Screen& s, int column, int row) {
  const int x = t.cursor_column, y = t.cursor_row;
  const TerminalCapabilities& c = can(*t.before);
  if (x == column && y == row) return;
  const std::size_t cup = 3 + (row > 1 ? digits(row) : 0) + (column > 1 ? 1 + digits(column) : 0);

  AxisMove verticals[3];
  int vertical_count = 0;
  if (y == row) {
    verticals[vertical_count++] = {Step::None, 0};
  } else {
    if (y != kUnknown && row > y) {
      if (c.line_feed) verticals[vertical_count++] = {Step::LineFeeds, row - y};
      if (c.cursor_down) verticals[vertical_count++] = {Step::Down, row - y};
    } else if (y != kUnknown) {
      if (y - row == 1 && c.reverse_index) verticals[vertical_count++] = {Step::ReverseIndex, 1};
      else if (c.cursor_up) verticals[vertical_count++] = {Step::Up, y - row};
    }
    if (c.row_address) verticals[vertical_count++] = {Step::ToRow, row};
  }
  AxisMove horizontals[4];
  int horizontal_count = 0;
  if (x == column) {
    horizontals[horizontal_count++] = {Step::None, 0};
  } else {
    if (x != kUnknown && column < x) {
      if (c.backspace) horizontals[horizontal_count++] = {Step::Backspaces, x - column};
      if (c.cursor_back) horizontals[horizontal_count++] = {Step::Left, x - column};
    } else if (x != kUnknown && c.cursor_forward) {
      horizontals[horizontal_count++] = {Step::Right, column - x};
    }
    if (c.carriage_return && (column == 1 || c.cursor_forward))
      horizontals[horizontal_count++] = column == 1 ? AxisMove{Step::Return, 1} : AxisMove{Step::ReturnRight, column - 1};
    if (c.column_address) horizontals[horizontal_count++] = {Step::ToColumn, column};
  }
  // The two axes are weighed apart: the shortest pair is the shortest of each, the first of each
  // where several are as short.
  int best_v = -1, best_h = -1;
  std::size_t vertical_size = 0, horizontal_size = 0;
  for (int v = 0; v < vertical_count; ++v)
    if (const std::size_t size = move_size(verticals[v]); best_v < 0 || size < vertical_size) {
      best_v = v;
      vertical_size = size;
    }
  for (int h = 0; h < horizontal_count; ++h)
    if (const std::size_t size = move_size(horizontals[h]); best_h < 0 || size < horizontal_size) {
      best_h = h;
      horizontal_size = size;
    }
  std::size_t best = cup;
  if (best_v < 0 || best_h < 0 || vertical_size + horizontal_size >= cup)
    best_v = -1;
  else
    best = vertical_size + horizontal_size;
  if (y == row && gap_rewrite_size(t, s, column, best) > 0) {
    for (int cell = x; cell < column; ++cell) t.out += glyph_bytes(*t.before, s.at(cell, y).glyph);
    return;
  }
  if (best_v < 0) {
    t.out += "\x1b[";
    if (row > 1) append_number(t.out, row);
    if (column > 1) {
      t.out.push_back(';');
      append_number(t.out, column);
    }
    t.out.push_back('H');
    return;
  }
  append_move(t.out, horizontals[best_h]);
  append_move(t.out, verticals[best_v]);
}

void move_to(Paint& t, const Screen& s, int column, int row) {
  append_cheapest_move(t, s, column, row);
  t.cursor_column = column;
  t.cursor_row = row;
}

void set_colors(Paint& t, Attribute a) {
  if (t.attribute == a) return;
  append_sgr(t.out, t.attribute, a, profile_of(*t.before));
  t.attribute = a;
}

// Blanks from (column, row) on that are better erased with ECH than written as spaces: the
// count of cells up to the last one that changed, or 0 when spaces are as short.
int erasable_blanks(const Paint& t, const Screen& s, int column, int row) {
  const Cell blank = s.at(column, row);
  int last = column;
  for (int c = column; c <= visible_columns(*t.before) && s.at(c, row) == blank; ++c)
    if (changed(t, s, c, row)) last = c;
  const int count = last - column + 1;
  const std::size_t cost = csi_size(count) + 4;  // the ECH and the move past it later
  return static_cast<std::size_t>(count) > cost ? count : 0;
}

// The terminal's last cell, where a terminal that wraps by itself scrolls once it is written.
bool is_wrapping_corner(const TerminalPicture& p, int column, int row) {
  return column == p.size.columns && row == p.size.rows && !p.autowrap_off && !can(p).late_wrap;
}

// The last cell of a terminal that wraps as soon as it is written: a blank is erased (ECH, else EL), else the
// glyph goes into the cell before it and is pushed on by an inserted blank; without either the
// cell stays as it is.
void paint_corner(Paint& t, const Screen& s, int column, int row) {
  const Cell& cell = s.at(column, row);
  const TerminalCapabilities& c = can(*t.before);
  if (glyph_bytes(*t.before, cell.glyph) == " " && (c.erase_characters || c.erase_line)) {
    move_to(t, s, column, row);
    set_colors(t, cell.attribute);
    // ECH or EL: either erases the one cell in the current background without moving the cursor.
    t.out += c.erase_characters ? "\x1b[X" : "\x1b[K";
    t.sent[index_of(column, row)] = true;
    return;
  }
  if (!c.insert_character || column == 1) return;
  move_to(t, s, column - 1, row);
  set_colors(t, cell.attribute);
  t.out += glyph_bytes(*t.before, cell.glyph);
  t.cursor_column = column;
  move_to(t, s, column - 1, row);
  t.out += "\x1b[@";
  const Cell& before = s.at(column - 1, row);
  set_colors(t, before.attribute);
  t.out += glyph_bytes(*t.before, before.glyph);
  t.sent[index_of(column, row)] = true;
  t.sent[index_of(column - 1, row)] = true;
  t.cursor_column = column;
}

// Sends one changed cell (or a stretch of blanks starting at it) and follows the cursor.
void paint_cell(Paint& t, const Screen& s, int column, int row) {
  if (is_wrapping_corner(*t.before, column, row)) {
    paint_corner(t, s, column, row);
    return;
  }
  const Cell& cell = s.at(column, row);
  move_to(t, s, column, row);
  set_colors(t, cell.attribute);
  if (cell.glyph == ' ' && can(*t.before).erase_characters) {
    if (const int count = erasable_blanks(t, s, column, row); count > 0) {
      // ECH erases in the current background and leaves the cursor where it is.
      append_csi(t.out, count, 'X');
      for (int c = column; c < column + count; ++c) t.sent[index_of(c, row)] = true;
      return;
    }
  }
  t.out += glyph_bytes(*t.before, cell.glyph);
  t.sent[index_of(column, row)] = true;
  if (column < t.before->size.columns) {
    ++t.cursor_column;
  } else {
    // At the right margin the cursor stays with autowrap off, waits to wrap, or has wrapped.
    t.cursor_column = kUnknown;
    if (!t.before->autowrap_off) t.cursor_row = kUnknown;
  }
}

// The changed visible cells: a typed key changes two rows of 25, and the rest are passed over at
// the cost of one comparison each.
void find_changes(const TerminalPicture& p, const Screen& s, RowSet rows_looked_at, Changes& changes) {
  static_assert(sizeof(Cell) == 2, "a cell is its glyph and its attribute, nothing between");
  const int rows = visible_rows(p), columns = visible_columns(p);
  constexpr int kCellsAWord = sizeof(std::uint64_t) / sizeof(Cell);
  static_assert(kScreenColumns % kCellsAWord == 0);
  for (int row = 1; row <= rows; ++row) {
    if (!(rows_looked_at & row_bit(row))) continue;
    const Cell* was = &p.shown.at(1, row);
    const Cell* now = &s.at(1, row);
    if (std::memcmp(was, now, sizeof(Cell) * kScreenColumns) == 0) continue;
    // Four cells at a time where they are all the same.
    for (int column = 1; column <= columns; column += kCellsAWord) {
      std::uint64_t a, b;
      std::memcpy(&a, was + column - 1, sizeof a);
      std::memcpy(&b, now + column - 1, sizeof b);
      if (a == b) continue;
      for (int c = column; c < column + kCellsAWord && c <= columns; ++c)
        if (!(was[c - 1] == now[c - 1])) changes.cells[changes.count++] = static_cast<std::uint16_t>(index_of(c, row));
    }
  }
}

void paint_all(Paint& t, const Screen& s) {
  for (std::size_t k = 0; k < t.changes->count; ++k) {
    const std::size_t i = t.changes->cells[k];
    if (!t.sent[i])
      paint_cell(t, s, static_cast<int>(i % kScreenColumns) + 1, static_cast<int>(i / kScreenColumns) + 1);
  }
}

bool cursor_inside(const TerminalPicture& p, const Screen& s) {
  return s.cursor_column <= p.size.columns && s.cursor_row <= p.size.rows;
}

void place_cursor(Paint& t, const Screen& s) {
  if (cursor_inside(*t.before, s)) move_to(t, s, s.cursor_column, s.cursor_row);
}

// Paints everything between DECSC and DECRC, so that the cursor and colors come back by themselves.
bool paint_saved(Paint& t, const Screen& s) {
  if (t.cursor_column == kUnknown || t.cursor_row == kUnknown || !can(*t.before).save_restore) return false;
  const int column = t.cursor_column, row = t.cursor_row, attribute = t.attribute;
  t.out += kSaveCursor;
  paint_all(t, s);
  t.out += kRestoreCursor;
  t.cursor_column = column;
  t.cursor_row = row;
  t.attribute = attribute;
  return true;
}

// The orders of painting below each fill `t` (fresh from start_paint) and say whether they could
// be used. The plain order (every change, then the cursor) and the same between DECSC and DECRC
// are made in render_shown.
// The changed run that ends just left of the cursor's place goes first (a typed character),
// so the cursor is where it belongs while the rest is painted between DECSC and DECRC.
bool typed_run_first(Paint& t, const Screen& s) {
  const int column = s.cursor_column, row = s.cursor_row;
  if (!cursor_inside(*t.before, s) || column == 1 || !changed(t, s, column - 1, row)) return false;
  int start = column - 1;
  while (start > 1 && changed(t, s, start - 1, row)) --start;
  for (int c = start; c < column; ++c)
    if (changed(t, s, c, row)) paint_cell(t, s, c, row);
  place_cursor(t, s);
  return paint_saved(t, s);
}

bool cursor_placed_first(Paint& t, const Screen& s) {
  place_cursor(t, s);
  if (!paint_saved(t, s)) return false;
  place_cursor(t, s);
  return true;
}

// The most frequent colors of the blank cells: the terminal is cleared in them.
Attribute clearing_attribute(const Screen& s) {
  std::array<int, 256> count{};
  for (const Cell& cell : s.cells)
    if (cell.glyph == ' ') ++count[cell.attribute];
  int best = kStartupAttribute;
  for (int a = 0; a < 256; ++a)
    if (count[a] > count[best]) best = a;
  return static_cast<Attribute>(best);
}

// What a terminal without a clear holds in the picture at first: no cell of the screen matches it,
// as such a terminal has no colors and every cell of the screen holds the one attribute it shows.
constexpr Cell kUnknownCell{0, 0x00};

// Clears the whole terminal and takes its top-left 80x25; autowrap goes off so that writing the
// last column never wraps or scrolls. A terminal that can't clear gets every cell written instead.
void take_screen(TerminalPicture& p, const Screen& s, std::string& out) {
  const TerminalCapabilities& c = can(p);
  if (!p.autowrap_off && c.autowrap_control) out += "\x1b[?7l";
  p.autowrap_off = c.autowrap_control;
  p.owned = true;
  p.redraw_needed = false;
  p.notice_shown = false;
  if (!c.clear) {
    for (Cell& cell : p.shown.cells) cell = kUnknownCell;
    p.attribute = kStartupAttribute;
    p.cursor_column = kUnknown;
    p.cursor_row = kUnknown;
    return;
  }
  const Attribute blank_colors = clearing_attribute(s);
  // Sent in full, so the clear uses the PC's colors whatever the terminal's own are.
  append_sgr(out, -1, blank_colors, profile_of(p));
  out += c.clear_short ? "\x1b[H\x1b[J" : "\x1b[H\x1b[2J";
  for (Cell& cell : p.shown.cells) cell = Cell{' ', blank_colors};
  p.attribute = blank_colors;
  p.cursor_column = 1;
  p.cursor_row = 1;
}

int shape_of(const Screen& s) {
  return s.cursor_end_line - s.cursor_start_line >= 4 ? kBlockShape : kUnderlineShape;
}

// Brings the terminal up to date with a screen whose attributes the terminal can show.
void render_shown(TerminalPicture& picture, const Screen& screen, RowSet changed, std::string& out) {
  const TerminalCapabilities& c = can(picture);
  // Rows the screen did not change and the last update left whole show what they should.
  RowSet rows_looked_at = changed | picture.rows_behind;
  if (!picture.owned || picture.redraw_needed) {
    take_screen(picture, screen, out);
    rows_looked_at = kAllRows;
  }
  const bool cursor_wanted = screen.cursor_shown && cursor_inside(picture, screen);
  if (!cursor_wanted && picture.cursor_visible != 0 && c.cursor_hide) {
    out += "\x1b[?25l";
    picture.cursor_visible = 0;
  }
  Changes changes;
  find_changes(picture, screen, rows_looked_at, changes);
  Paint best = start_paint(picture, changes);
  paint_all(best, screen);
  const std::size_t painted = best.out.size();
  place_cursor(best, screen);
  // Nothing to send and the cursor where it belongs: no other order is shorter than nothing.
  if (!best.out.empty()) {
    Paint candidate = start_paint(picture, changes);
    // The same painting between DECSC and DECRC, so that the cursor and colors come back by
    // themselves: painted from the same start, it is the same bytes, and it is not made twice.
    if (candidate.cursor_column != kUnknown && candidate.cursor_row != kUnknown && c.save_restore) {
      candidate.out += kSaveCursor;
      candidate.out.append(best.out, 0, painted);
      candidate.out += kRestoreCursor;
      candidate.sent = best.sent;
      place_cursor(candidate, screen);
      if (candidate.out.size() < best.out.size()) std::swap(best, candidate);
    }
    for (auto order : {typed_run_first, cursor_placed_first}) {
      restart_paint(candidate);
      if (order(candidate, screen) && candidate.out.size() < best.out.size()) std::swap(best, candidate);
    }
  }
  out += best.out;
  picture.rows_behind = 0;
  for (std::size_t k = 0; k < changes.count; ++k) {
    const std::size_t i = changes.cells[k];
    if (best.sent[i])
      picture.shown.cells[i] = screen.cells[i];
    else
      picture.rows_behind |= row_bit(static_cast<int>(i / kScreenColumns) + 1);
  }
  picture.cursor_column = best.cursor_column;
  picture.cursor_row = best.cursor_row;
  picture.attribute = best.attribute;
  if (cursor_wanted) {
    if (picture.cursor_shape != shape_of(screen) && c.cursor_shape) {
      picture.cursor_shape = shape_of(screen);
      out += "\x1b[" + std::to_string(picture.cursor_shape) + " q";
    }
    if (picture.cursor_visible != 1 && c.cursor_hide) out += "\x1b[?25h";
    picture.cursor_visible = 1;
  }
}

// The notice a terminal too small shows, as a screen of its own: one line at the top left, the
// cursor hidden.
Screen notice_screen(const TerminalSize& size) {
  Screen notice;
  notice.owned = true;
  notice.cursor_shown = false;
  notice.cursor_column = 1;
  notice.cursor_row = 2;
  const std::string text = small_terminal_notice(size);
  for (std::size_t i = 0; i < text.size() && i < kScreenColumns; ++i)
    notice.at(static_cast<int>(i) + 1, 1).glyph = static_cast<unsigned char>(text[i]);
  return notice;
}

}  // namespace

bool too_small(const TerminalSize& size) { return size.columns < kScreenColumns || size.rows < kScreenRows - 1; }

std::string small_terminal_notice(const TerminalSize& size) {
  return "kavorn needs 80x25; this terminal is " + std::to_string(size.columns) + "x" + std::to_string(size.rows);
}

std::string sgr_for(int from, Attribute to, const TerminalProfile& profile) {
  std::string out;
  append_sgr(out, from, to, profile);
  return out;
}

void render_screen(TerminalPicture& picture, const Screen& screen, std::string& out) {
  render_changed_rows(picture, screen, kAllRows, out);
}

void render_changed_rows(TerminalPicture& picture, const Screen& screen, RowSet changed, std::string& out) {
  if (!screen.owned) return;
  if (too_small(picture.size)) {
    if (!picture.notice_shown) picture.redraw_needed = true;
    const Screen notice = notice_screen(picture.size);
    render_shown(picture, notice, kAllRows, out);
    picture.notice_shown = true;
    return;
  }
  if (picture.notice_shown) picture.redraw_needed = true;
  const TerminalCapabilities& c = can(picture);
  if (shows_every_attribute(c)) {
    render_shown(picture, screen, changed, out);
    return;
  }
  // The terminal's colors are needed only in the rows looked at and those the cursor goes along.
  Screen shown = screen;
  RowSet rows = picture.owned && !picture.redraw_needed ? changed | picture.rows_behind : kAllRows;
  if (picture.cursor_row != kUnknown) rows |= row_bit(picture.cursor_row);
  rows |= row_bit(screen.cursor_row);
  for (int row = 1; row <= kScreenRows; ++row)
    if (rows & row_bit(row))
      for (int column = 1; column <= kScreenColumns; ++column)
        shown.at(column, row).attribute = shown_attribute(c, shown.at(column, row).attribute);
  render_shown(picture, shown, changed, out);
}

void render_write_through(TerminalPicture& picture, std::string_view cp437_text, Attribute attribute,
                          std::string& out) {
  for (char c : cp437_text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 7) continue;
    if (byte == 8 || byte == 10 || byte == 13) {
      out.push_back(c);
      continue;
    }
    append_sgr(out, picture.attribute, attribute, profile_of(picture));
    picture.attribute = attribute;
    out += glyph_bytes(picture, byte);
  }
}

std::string restore_sequence(const TerminalPicture& picture) {
  const TerminalCapabilities& c = can(picture);
  std::string out;
  if (c.colors != 0) out += "\x1b[0m";
  if (c.cursor_hide) out += "\x1b[?25h";
  if (c.cursor_shape) out += "\x1b[0 q";
  if (picture.autowrap_off) out += "\x1b[?7h";
  return out;
}

std::string emergency_restore(const TerminalProfile& profile) {
  TerminalPicture picture;
  picture.profile = &profile;
  picture.autowrap_off = profile.can.autowrap_control;
  return restore_sequence(picture) + paste_brackets_off(profile);
}

std::string paste_brackets_on(const TerminalProfile& profile) { return profile.bracketed_paste ? "\x1b[?2004h" : ""; }
std::string paste_brackets_off(const TerminalProfile& profile) { return profile.bracketed_paste ? "\x1b[?2004l" : ""; }
