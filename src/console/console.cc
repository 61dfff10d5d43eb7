#include "console/console.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "console/program_end.h"

namespace {

// Honors Ctrl-Break before any console write or read.
void check_break(Console& console) {
  if (console.backend->break_requested()) break_program(console);
}

void scroll_up(Screen& s) {
  s.rows_changed = kAllRows;
  for (int row = 1; row < kScreenRows; ++row)
    for (int col = 1; col <= kScreenColumns; ++col) s.at(col, row) = s.at(col, row + 1);
  for (int col = 1; col <= kScreenColumns; ++col) s.at(col, kScreenRows) = Cell{' ', s.attribute};
}

void line_feed(Screen& s) {
  if (s.cursor_row == kScreenRows)
    scroll_up(s);
  else
    ++s.cursor_row;
}

// One byte into the model, without the Ctrl-Break check.
void put_byte(Console& console, unsigned char c) {
  Screen& s = console.screen;
  switch (c) {
    case 7:
      console.backend->tone(kToneHz);
      console.backend->tone(0);
      return;
    case 8:
      if (s.cursor_column > 1) --s.cursor_column;
      return;
    case 10:
      line_feed(s);
      return;
    case 13:
      s.cursor_column = 1;
      return;
    default:
      s.rows_changed |= row_bit(s.cursor_row);
      s.at(s.cursor_column, s.cursor_row) = Cell{c, s.attribute};
      if (++s.cursor_column > kScreenColumns) {
        s.cursor_column = 1;
        line_feed(s);
      }
  }
}

// The bytes that act on the screen rather than show as a glyph: 7, 8, 10 and 13.
bool acts(unsigned char c) { return c < 14 && ((0x2580u >> c) & 1u) != 0; }

// Eight glyphs into eight cells: on a little-endian machine each cell is its glyph and its
// attribute as one 16-bit word, which the compiler builds eight at a time.
void put_glyphs(Cell* cells, const unsigned char* glyphs, Attribute attribute) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t words[8];
    for (int k = 0; k < 8; ++k) words[k] = static_cast<std::uint16_t>(glyphs[k] | attribute << 8);
    std::memcpy(static_cast<void*>(cells), words, sizeof words);
  } else {
    for (int k = 0; k < 8; ++k) cells[k] = Cell{glyphs[k], attribute};
  }
}

void put_text(Console& console, std::string_view text) {
  if (!console.screen.owned) console.backend->write_through(text, console.screen.attribute);
  Screen& s = console.screen;
  for (std::size_t i = 0; i < text.size();) {
    if (acts(static_cast<unsigned char>(text[i]))) {
      put_byte(console, static_cast<unsigned char>(text[i++]));
      continue;
    }
    // A run of glyphs goes into the row at once, up to its end, where the cursor wraps as put_byte has it.
    const auto* from = reinterpret_cast<const unsigned char*>(text.data()) + i;
    const std::size_t room = std::min(text.size() - i, static_cast<std::size_t>(kScreenColumns - s.cursor_column + 1));
    s.rows_changed |= row_bit(s.cursor_row);
    Cell* cell = &s.at(s.cursor_column, s.cursor_row);
    const Attribute attribute = s.attribute;
    std::size_t n = 0;
    // Eight bytes at a time while none of them is below 14, where the four that act are.
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    for (std::uint64_t eight; n + 8 <= room; n += 8) {
      std::memcpy(&eight, from + n, 8);
      if (((eight - 14 * kOnes) & ~eight & kHighs) != 0) break;
      put_glyphs(cell + n, from + n, attribute);
    }
    for (; n < room && !acts(from[n]); ++n) cell[n] = Cell{from[n], attribute};
    i += n;
    s.cursor_column += static_cast<int>(n);
    if (s.cursor_column > kScreenColumns) {
      s.cursor_column = 1;
      line_feed(s);
    }
  }
}

// Gives the backend the screen as it stands; from then on only the rows written again count as changed.
void hand_over(Console& console) {
  console.backend->update(console.screen);
  console.screen.rows_changed = 0;
}

void blank_cells(Screen& s, int from, int to) {
  if (from >= to) return;
  for (int row = from / kScreenColumns + 1; row <= (to - 1) / kScreenColumns + 1; ++row) s.rows_changed |= row_bit(row);
  for (int i = from; i < to; ++i) s.cells[i] = Cell{' ', s.attribute};
}

}  // namespace

void break_program(Console& console) {
  put_text(console, "^C\r\n");
  hand_over(console);
  throw ProgramEnd{255};
}

void clear_screen(Console& console) {
  check_break(console);
  Screen& s = console.screen;
  blank_cells(s, 0, kScreenColumns * kScreenRows);
  s.cursor_column = 1;
  s.cursor_row = 1;
  // From here on put_text stops writing through, and output reaches the terminal by update.
  s.owned = true;
}

void clear_to_end_of_line(Console& console) {
  check_break(console);
  Screen& s = console.screen;
  // Cells are indexed from 0 and the cursor from 1. At column 5 of row 2 the start is 1 * 80 + 4 =
  // 84 and the end, not included, is 160, so 76 cells are blanked.
  const int start = (s.cursor_row - 1) * kScreenColumns + (s.cursor_column - 1);
  blank_cells(s, start, s.cursor_row * kScreenColumns);
}

void go_to(Console& console, int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  console.screen.cursor_column = column;
  console.screen.cursor_row = row;
}

void set_text_color(Console& console, int n) {
  n &= 0xFF;
  Attribute& a = console.screen.attribute;
  // The mask 0x70 keeps the background and replaces both the foreground and the blink bit. With
  // attribute 0x1F, n = 14 gives 0x1E and n = 20 gives 0x94: color 4, blinking, on the same
  // background.
  a = static_cast<Attribute>((a & 0x70) | (n & 0x0F) | (n > 15 ? 0x80 : 0));
}

void set_background(Console& console, int b) {
  Attribute& a = console.screen.attribute;
  // The mask 0x8F keeps the foreground and the blink bit, so background and text color can be set
  // in either order.
  a = static_cast<Attribute>((a & 0x8F) | ((b & 0x07) << 4));
}

void write_text(Console& console, std::string_view text) {
  check_break(console);
  put_text(console, text);
}

void write_char(Console& console, char c) { write_text(console, std::string_view(&c, 1)); }

void write_number(Console& console, long value) { write_text(console, std::to_string(value)); }

void new_line(Console& console) { write_text(console, "\r\n"); }

void write_line(Console& console, std::string_view text) {
  write_text(console, text);
  new_line(console);
}

namespace {

// The next key as the backend gives it, the paste mark included.
int read_marked_key(Console& console) {
  check_break(console);
  hand_over(console);
  const int key = console.backend->read_key();
  if (key == kBreakKey || console.backend->break_requested()) break_program(console);
  return key;
}

}  // namespace

int read_key(Console& console) { return read_marked_key(console) & ~kPastedKey; }

int read_typed_key(Console& console) {
  for (;;) {
    const int key = read_marked_key(console);
    if (key & kPastedKey) continue;
    // The scan code that follows a 0 is consumed here; left behind, it would be taken for an
    // ordinary key by the next read.
    if (key == 0) read_key(console);
    return key;
  }
}

char read_answer(Console& console, std::string_view answers) {
  for (;;) {
    // Upper-casing the whole code changes only plain a to z; a code with kTextKey set lies above
    // that range and is rejected on the next line.
    const int key = upper_case(read_typed_key(console));
    if (key == 0 || key > 0xFF) continue;  // an extended key, or a character that arrived as text
    if (answers.find(static_cast<char>(key)) != std::string_view::npos) return static_cast<char>(key);
  }
}

char upper_case(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
int upper_case(int key) { return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key; }

std::string read_line(Console& console) {
  std::string line;
  const std::string previous = console.previous_line;
  auto rub_out = [&] {
    // A backspace alone erases nothing, so a blank is written over the character and the cursor
    // steps back again.
    write_text(console, "\b \b");
    line.pop_back();
  };
  auto recall = [&](bool all) {
    // Recall copies from the position the line has reached, not from the start of the previous
    // line. With "HELLO" as the previous line and "AB" typed, Ctrl-D adds "L" and Ctrl-F adds
    // "LLO".
    while (line.size() < previous.size() && static_cast<int>(line.size()) < kLineInputLimit) {
      const char c = previous[line.size()];
      write_char(console, c);
      line.push_back(c);
      if (!all) break;
    }
  };
  for (;;) {
    const int key = read_key(console);
    if (key == 0) {  // an extended key is ignored whole
      read_key(console);
      continue;
    }
    switch (key) {
      case 13:
        new_line(console);
        // An empty line is stored too, so pressing Enter alone leaves nothing to recall next time.
        console.previous_line = line;
        return line;
      case 8:
      case 19:  // Ctrl-S
        if (!line.empty()) rub_out();
        break;
      case 27:
      case 1:  // Ctrl-A
        while (!line.empty()) rub_out();
        break;
      case 4:  // Ctrl-D
        recall(false);
        break;
      case 6:  // Ctrl-F
        recall(true);
        break;
      default:
        // Other control keys do nothing; a character that arrived as text is text.
        if (key < 32 || static_cast<int>(line.size()) >= kLineInputLimit) break;
        // The low byte drops the kTextKey mark: code 0x101 passes the test against 32 and is
        // stored as byte 1.
        write_char(console, static_cast<char>(key & 0xFF));
        line.push_back(static_cast<char>(key & 0xFF));
    }
  }
}

bool parse_number(std::string_view text, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  // A lone sign, a lone "$" or empty text has no digits and fails. The value is left untouched on
  // every failure.
  if (i == text.size()) return false;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (std::isdigit(c))
      digit = c - '0';
    else if (hex && std::isxdigit(c))
      digit = std::tolower(c) - 'a' + 10;
    else
      return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    // Stopping at 32 bits after each digit keeps the 64-bit magnitude from overflowing, however
    // long the text is.
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  // Hex digits give a 32-bit pattern, not a range-checked number: "$FFFFFFFF" becomes -1 and "-$1"
  // becomes -1 as well.
  if (hex) {
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    value = static_cast<std::int32_t>(bits);
    return true;
  }
  // The negative side reaches one further: "-2147483648" is accepted and "2147483648" is not.
  if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return false;
  value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                             : static_cast<std::int64_t>(magnitude));
  return true;
}

std::optional<std::int32_t> read_number(Console& console) {
  for (;;) {
    const std::string line = read_line(console);
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::size_t end = line.find(' ', start);
    std::int32_t value = 0;
    // With no blank after the word, end is npos and substr cuts the huge count to what is left.
    // For " 12 abc", start is 1 and end is 3, which gives "12".
    if (!parse_number(std::string_view(line).substr(start, end - start), value)) return std::nullopt;
    return value;
  }
}

void tone_on(Console& console, int hz) {
  check_break(console);
  console.backend->tone(hz);
}

// No Ctrl-Break check is made here, so a pending break can't keep the tone from being stopped.
void tone_off(Console& console) { console.backend->tone(0); }

// The terminal brought up to date, then the wait; a break before it acts at once.
void wait_without_break_after(Console& console, int milliseconds) {
  check_break(console);
  hand_over(console);
  console.backend->wait(milliseconds);
}

void wait_ms(Console& console, int milliseconds) {
  wait_without_break_after(console, milliseconds);
  // A break that came during the wait acts at its end, even where nothing is written after it.
  check_break(console);
}

void beep(Console& console, int milliseconds) {
  tone_on(console, kToneHz);
  wait_without_break_after(console, milliseconds);
  tone_off(console);
  check_break(console);
}

void pause_ms(Console& console, int milliseconds) { wait_ms(console, milliseconds); }

void hide_cursor(Console& console) { console.screen.cursor_shown = false; }

void show_cursor(Console& console) {
  console.screen.cursor_shown = true;
  console.screen.cursor_start_line = 6;
  console.screen.cursor_end_line = 7;
}
