#include "console/renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "support/test_run.h"

namespace {

// A small terminal that understands exactly the sequences the renderer may send, and complains
// about anything else. It wraps and scrolls like a real one unless autowrap is turned off, so a
// write that would make a real terminal scroll shows up here.
struct VirtualTerminal {
  struct VtCell {
    std::string glyph = " ";
    int foreground = 39, background = 49;  // SGR codes as they stand
    bool blink = false;
  };
  int columns, rows;
  std::vector<VtCell> cells;
  int x = 1, y = 1;  // the cursor
  bool pending_wrap = false;
  bool autowrap = true;
  bool cursor_visible = true;
  int cursor_shape = 0;
  int scrolls = 0;
  int foreground = 39, background = 49;
  bool blink = false;
  struct Saved {
    int x, y, foreground, background;
    bool blink;
  } saved{1, 1, 39, 49, false};
  std::vector<std::string> complaints;

  VirtualTerminal(int c, int r) : columns(c), rows(r), cells(static_cast<std::size_t>(c * r)) {}

  VtCell& at(int column, int row) { return cells[static_cast<std::size_t>((row - 1) * columns + column - 1)]; }

  void scroll() {
    ++scrolls;
    cells.erase(cells.begin(), cells.begin() + columns);
    cells.resize(static_cast<std::size_t>(columns * rows));
  }
  void line_feed() {
    if (y == rows)
      scroll();
    else
      ++y;
  }
  void put(const std::string& glyph) {
    if (pending_wrap) {
      x = 1;
      line_feed();
      pending_wrap = false;
    }
    at(x, y) = VtCell{glyph, foreground, background, blink};
    if (x < columns)
      ++x;
    else if (autowrap)
      pending_wrap = true;
  }
  void move(int column, int row) {
    x = std::clamp(column, 1, columns);
    y = std::clamp(row, 1, rows);
    pending_wrap = false;
  }
  void sgr(const std::vector<int>& p) {
    for (int code : p.empty() ? std::vector<int>{0} : p) {
      if (code == 0)
        foreground = 39, background = 49, blink = false;
      else if (code == 5 || code == 25)
        blink = code == 5;
      else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97))
        foreground = code;
      else if (code >= 40 && code <= 47)
        background = code;
      else
        complaints.push_back("SGR " + std::to_string(code));
    }
  }
  void csi(const std::string& parameters, char final) {
    std::vector<int> p;
    bool is_private = !parameters.empty() && parameters[0] == '?';
    std::string body = is_private ? parameters.substr(1) : parameters;
    std::string number;
    for (std::size_t i = 0; i <= body.size(); ++i) {
      if (i == body.size() || body[i] == ';') {
        p.push_back(number.empty() ? -1 : std::stoi(number));
        number.clear();
      } else {
        number.push_back(body[i]);
      }
    }
    if (body.empty()) p.clear();
    auto arg = [&p](std::size_t i) { return i < p.size() && p[i] > 0 ? p[i] : 1; };
    if (is_private && (final == 'h' || final == 'l') && p.size() == 1) {
      if (p[0] == 7) autowrap = final == 'h';
      else if (p[0] == 25) cursor_visible = final == 'h';
      else complaints.push_back("private mode " + parameters);
      return;
    }
    switch (final) {
      case 'H': move(arg(1), arg(0)); return;
      case 'A': move(x, y - arg(0)); return;
      case 'B': move(x, y + arg(0)); return;
      case 'C': move(x + arg(0), y); return;
      case 'D': move(x - arg(0), y); return;
      case 'G': move(arg(0), y); return;
      case 'd': move(x, arg(0)); return;
      case 'X':
        for (int c = x; c < x + arg(0) && c <= columns; ++c) at(c, y) = VtCell{" ", 39, background, false};
        return;
      case 'J':
        if (p.size() == 1 && p[0] == 2) {
          for (VtCell& cell : cells) cell = VtCell{" ", 39, background, false};
          return;
        }
        break;
      case 'm':
        for (int& v : p) v = v < 0 ? 0 : v;
        sgr(p);
        return;
    }
    complaints.push_back("CSI " + parameters + final);
  }
  void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == '\r') {
        move(1, y), ++i;
      } else if (b == '\n') {
        line_feed(), pending_wrap = false, ++i;
      } else if (b == '\b') {
        move(x - 1, y), ++i;
      } else if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t j = i + 2;
        std::string parameters;
        while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?'))
          parameters.push_back(bytes[j++]);
        if (j + 1 < bytes.size() && bytes[j] == ' ' && bytes[j + 1] == 'q') {
          cursor_shape = parameters.empty() ? 0 : std::stoi(parameters);
          i = j + 2;
          continue;
        }
        if (j == bytes.size()) {
          complaints.push_back("cut-off CSI");
          return;
        }
        csi(parameters, bytes[j]);
        i = j + 1;
      } else if (b == 0x1B && i + 1 < bytes.size() && (bytes[i + 1] == '7' || bytes[i + 1] == '8' || bytes[i + 1] == 'M')) {
        if (bytes[i + 1] == '7') saved = {x, y, foreground, background, blink};
        if (bytes[i + 1] == '8') {
          move(saved.x, saved.y);
          foreground = saved.foreground, background = saved.background, blink = saved.blink;
        }
        if (bytes[i + 1] == 'M') {
          if (y == 1) complaints.push_back("reverse index at the top scrolls");
          move(x, y - 1);
        }
        i += 2;
      } else if (b < 0x20 || b == 0x7F) {
        complaints.push_back("raw control byte " + std::to_string(b));
        ++i;
      } else {
        const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        put(std::string(bytes.substr(i, length)));
        i += length;
      }
    }
  }
};

int sgr_foreground(int dos) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return dos < 8 ? 30 + kAnsi[dos] : 90 + kAnsi[dos - 8];
}
int sgr_background(int dos) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return 40 + kAnsi[dos];
}

// Every cell of the terminal inside the model's 80x25 shows the model's glyph; every non-blank one
// its colors too (a blank shows only its background); the cursor stands where the model has it.
void expect_terminal_shows(VirtualTerminal& vt, const Screen& s, const std::string& context) {
  EXPECT_EQ(vt.complaints, std::vector<std::string>{}) << context;
  EXPECT_EQ(vt.scrolls, 0) << context;
  for (int row = 1; row <= std::min(vt.rows, kScreenRows); ++row) {
    std::string want, got;
    for (int column = 1; column <= std::min(vt.columns, kScreenColumns); ++column) {
      const Cell& cell = s.at(column, row);
      const VirtualTerminal::VtCell& shown = vt.at(column, row);
      want += kCp437Glyphs[cell.glyph];
      got += shown.glyph;
      const bool blank = kCp437Glyphs[cell.glyph] == " ";
      if (shown.background != sgr_background(background_of(cell.attribute)) ||
          (!blank && (shown.foreground != sgr_foreground(foreground_of(cell.attribute)) ||
                      shown.blink != blinks(cell.attribute))))
        ADD_FAILURE() << context << ": colors of (" << column << "," << row << ")";
    }
    EXPECT_EQ(got, want) << context << ", row " << row;
  }
  const bool inside = s.cursor_column <= vt.columns && s.cursor_row <= vt.rows;
  EXPECT_EQ(vt.cursor_visible, s.cursor_shown && inside) << context;
  if (inside) {
    EXPECT_EQ(vt.x, s.cursor_column) << context;
    EXPECT_EQ(vt.y, s.cursor_row) << context;
  }
}

// The console on a test backend, owning the screen, with the renderer's picture beside it.
struct RenderFixture {
  TestRun t;
  TerminalPicture picture;
  RenderFixture() { clear_screen(t.console()); }
  Console& console() { return t.console(); }
  std::string render() {
    std::string out;
    render_screen(picture, t.console().screen, out);
    return out;
  }
};

TEST(Renderer, TakingTheScreenClearsTheTerminalAndSendsOnlyWhatIsNotBlank) {
  RenderFixture f;
  set_text_color(f.console(), 15);
  write_text(f.console(), "Hi");
  EXPECT_EQ(f.render(), "\x1b[?7l\x1b[0;37;40m\x1b[H\x1b[2J\x1b[97mHi\x1b[3 q\x1b[?25h");
  EXPECT_EQ(f.render(), "") << "nothing changed, nothing sent";
}

TEST(Renderer, SmallChangesGoOutWithTheShortestMoves) {
  struct Case {
    const char* what;
    void (*change)(Console&);
    std::string expected;
  };
  const Case cases[] = {
      {"a character typed where the cursor stands",
       [](Console& c) { write_text(c, "x"); }, "x"},
      {"the same cell rewritten unchanged", [](Console& c) { go_to(c, 1, 2); write_text(c, "Hi"); go_to(c, 3, 2); }, ""},
      {"a cell two to the right, same colors: the cell between is rewritten",
       [](Console& c) { go_to(c, 5, 2); write_text(c, "!"); }, "  !"},
      {"column 1 of the next row", [](Console& c) { go_to(c, 1, 3); }, "\r\n"},
      {"far down and to the right", [](Console& c) { go_to(c, 57, 22); }, "\x1b[22;57H"},
      {"top row, column 57", [](Console& c) { go_to(c, 57, 1); }, "\x1b[;57H"},
      {"home", [](Console& c) { go_to(c, 1, 1); }, "\x1b[H"},
      {"one row up", [](Console& c) { go_to(c, 3, 1); }, "\x1bM"},
      {"a color change", [](Console& c) { set_text_color(c, 12); write_text(c, "r"); }, "\x1b[91mr"},
      {"blinking", [](Console& c) { set_text_color(c, 140); write_text(c, "b"); }, "\x1b[5;91mb"},
      {"a hidden cursor", [](Console& c) { hide_cursor(c); }, "\x1b[?25l"},
      {"a long blank stretch is erased",
       [](Console& c) { go_to(c, 1, 5); write_text(c, std::string(30, ' ')); go_to(c, 3, 2); },
       "\x1b" "7\x1b[5H\x1b[30X\x1b" "8"},
  };
  for (const Case& c : cases) {
    RenderFixture f;
    go_to(f.console(), 1, 5);
    write_text(f.console(), std::string(30, 'z'));
    go_to(f.console(), 1, 2);
    write_text(f.console(), "Hi");
    VirtualTerminal vt(80, 25);
    vt.feed(f.render());
    c.change(f.console());
    const std::string out = f.render();
    EXPECT_EQ(out, c.expected) << c.what;
    vt.feed(out);
    expect_terminal_shows(vt, f.console().screen, c.what);
  }
}

TEST(Renderer, ATypedCharacterAndTheColumnCounterCostSeventeenBytes) {
  RenderFixture f;
  set_text_color(f.console(), 13);
  go_to(f.console(), 50, 1);
  write_text(f.console(), "Char# 5 ");
  go_to(f.console(), 1, 22);
  set_text_color(f.console(), 11);
  write_text(f.console(), "abcd");
  f.render();
  // The editor's key cycle: the echo, then the counter redrawn, the cursor back on the input row.
  write_text(f.console(), "e");
  set_text_color(f.console(), 13);
  go_to(f.console(), 50, 1);
  write_text(f.console(), "Char# 6");
  go_to(f.console(), 6, 22);
  set_text_color(f.console(), 11);
  EXPECT_EQ(f.render(), "e\x1b" "7\x1b[;56H\x1b[95m6\x1b" "8");
}

TEST(Renderer, ColorsMapFromThePcPaletteInOneSequence) {
  struct Case {
    int from;
    Attribute to;
    std::string expected;
  };
  const Case cases[] = {
      {-1, 0x07, "\x1b[0;37;40m"}, {-1, 0x1E, "\x1b[0;93;44m"}, {-1, 0x8C, "\x1b[0;5;91;40m"},
      {0x07, 0x07, ""},            {0x07, 0x0F, "\x1b[97m"},    {0x07, 0x17, "\x1b[44m"},
      {0x07, 0x87, "\x1b[5m"},     {0x87, 0x07, "\x1b[25m"},    {0x07, 0x01, "\x1b[34m"},
      {0x07, 0x06, "\x1b[33m"},    {0x07, 0x03, "\x1b[36m"},    {0x07, 0x04, "\x1b[31m"},
      {0x07, 0x08, "\x1b[90m"},    {0x07, 0x09, "\x1b[94m"},    {0x07, 0x0D, "\x1b[95m"},
      {0x07, 0x60, "\x1b[30;43m"}, {0x8F, 0x21, "\x1b[25;34;42m"},
  };
  for (const Case& c : cases) EXPECT_EQ(sgr_for(c.from, c.to), c.expected) << c.from << " -> " << int{c.to};
}

TEST(Renderer, ControlBytesInTextShowAsGlyphsAndNeverReachTheTerminal) {
  RenderFixture f;
  write_text(f.console(), "A\x1b[2J\x01\x7F\x0E\x1B]0;x\x07");  // BEL acts (a tone); the rest are glyphs
  write_text(f.console(), std::string("\x00\x0C\x0B\x09\x1A", 5));
  const std::string out = f.render();
  VirtualTerminal vt(80, 25);
  vt.feed(out);
  expect_terminal_shows(vt, f.console().screen, "control bytes");
  EXPECT_EQ(row_text(f.console().screen, 1).substr(0, 15), std::string("A\x1b[2J\x01\x7F\x0E\x1B]0;x\x00\x0C", 15));
  EXPECT_EQ(vt.at(2, 1).glyph, "←");
  EXPECT_EQ(vt.at(6, 1).glyph, "☺");
  EXPECT_EQ(vt.at(7, 1).glyph, "⌂");
  EXPECT_EQ(vt.at(14, 1).glyph, " ") << "0x00 shows as a blank";
  // Every ESC in the output starts one of the renderer's own sequences.
  for (std::size_t i = out.find('\x1b'); i != std::string::npos; i = out.find('\x1b', i + 1)) {
    const std::string_view rest = std::string_view(out).substr(i + 1, 1);
    EXPECT_TRUE(rest == "[" || rest == "7" || rest == "8" || rest == "M") << "at byte " << i;
  }
}

TEST(Renderer, WritingTheLastCellOfTheScreenNeverScrollsTheTerminal) {
  for (const TerminalSize size : {TerminalSize{80, 25}, TerminalSize{81, 26}, TerminalSize{80, 40}}) {
    RenderFixture f;
    f.picture.size = size;
    Screen& s = f.console().screen;
    for (int row = 1; row <= kScreenRows; ++row)
      for (int column = 1; column <= kScreenColumns; ++column)
        s.at(column, row) = Cell{static_cast<unsigned char>('A' + (row + column) % 26), 0x1F};
    s.cursor_column = 80;
    s.cursor_row = 25;
    VirtualTerminal vt(size.columns, size.rows);
    vt.feed(f.render());
    s.at(80, 25) = Cell{'!', 0x4E};
    s.at(79, 25) = Cell{'?', 0x4E};
    vt.feed(f.render());
    expect_terminal_shows(vt, s, std::to_string(size.columns) + "x" + std::to_string(size.rows));
  }
}

TEST(Renderer, ASmallerTerminalGetsOnlyTheCellsItHasAndHidesAnOutsideCursor) {
  RenderFixture f;
  f.picture.size = TerminalSize{40, 10};
  // Q and Z mark the cells the terminal lacks: no sequence the renderer sends holds these letters.
  for (int row = 1; row <= kScreenRows; ++row) {
    go_to(f.console(), 1, row);
    write_text(f.console(), row > 10 ? std::string(79, 'Z') : std::string(40, static_cast<char>('a' + row)) + std::string(39, 'Q'));
  }
  go_to(f.console(), 50, 5);
  VirtualTerminal vt(40, 10);
  const std::string out = f.render();
  vt.feed(out);
  expect_terminal_shows(vt, f.console().screen, "40x10");
  EXPECT_FALSE(vt.cursor_visible);
  EXPECT_EQ(out.find_first_of("QZ"), std::string::npos) << "no cell outside the terminal was sent";
  go_to(f.console(), 7, 3);
  vt.feed(f.render());
  expect_terminal_shows(vt, f.console().screen, "cursor back inside");
  EXPECT_TRUE(vt.cursor_visible);
}

TEST(Renderer, AResizeRedrawsEverythingOnTheNewSize) {
  RenderFixture f;
  set_background(f.console(), 1);
  write_text(f.console(), "blue ground");
  go_to(f.console(), 75, 20);
  set_text_color(f.console(), 14);
  write_text(f.console(), "edge!");
  VirtualTerminal small(60, 15);
  f.picture.size = TerminalSize{60, 15};
  small.feed(f.render());
  f.picture.size = TerminalSize{100, 30};
  f.picture.redraw_needed = true;
  VirtualTerminal large(100, 30);
  for (auto& cell : large.cells) cell.glyph = "#";  // whatever the terminal held before
  large.feed(f.render());
  expect_terminal_shows(large, f.console().screen, "after the resize");
}

TEST(Renderer, RandomChangesAlwaysLeaveTheTerminalShowingTheModel) {
  for (const TerminalSize size : {TerminalSize{80, 25}, TerminalSize{100, 30}, TerminalSize{64, 20}}) {
    std::mt19937 random(static_cast<unsigned>(size.columns * 31 + size.rows));
    RenderFixture f;
    f.picture.size = size;
    VirtualTerminal vt(size.columns, size.rows);
    for (int step = 0; step < 300; ++step) {
      Console& c = f.console();
      const int edits = static_cast<int>(random() % 6);
      for (int e = 0; e < edits; ++e) {
        go_to(c, static_cast<int>(random() % 80) + 1, static_cast<int>(random() % 25) + 1);
        if (random() % 4 == 0) set_text_color(c, static_cast<int>(random() % 32));
        if (random() % 8 == 0) set_background(c, static_cast<int>(random() % 8));
        const int length = static_cast<int>(random() % 12);
        std::string text;
        for (int i = 0; i < length; ++i)
          text.push_back(random() % 3 == 0 ? ' ' : static_cast<char>(random() % 256));
        if (random() % 10 == 0) text = std::string(static_cast<std::size_t>(random() % 70), ' ');
        write_text(c, text);
        if (random() % 20 == 0) clear_to_end_of_line(c);
      }
      if (random() % 5 == 0) c.screen.cursor_shown = !c.screen.cursor_shown;
      if (random() % 50 == 0) clear_screen(c);
      if (random() % 3 == 0) go_to(c, static_cast<int>(random() % 80) + 1, static_cast<int>(random() % 25) + 1);
      vt.feed(f.render());
      expect_terminal_shows(vt, c.screen, "size " + std::to_string(size.columns) + " step " + std::to_string(step));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(Renderer, TheCursorShapeIsSentOnlyWhenItChanges) {
  RenderFixture f;
  EXPECT_NE(f.render().find("\x1b[3 q"), std::string::npos);
  hide_cursor(f.console());
  EXPECT_EQ(f.render(), "\x1b[?25l");
  show_cursor(f.console());
  EXPECT_EQ(f.render(), "\x1b[?25h") << "the shape is still the one sent";
}

TEST(Renderer, TextBeforeTheFirstClearGoesOutInTheShellsFlow) {
  TerminalPicture picture;
  std::string out;
  render_write_through(picture, "  \xFE Sorry\r\n", 0x0D, out);
  render_write_through(picture, "\a\x1b\bok", 0x0D, out);
  render_write_through(picture, "^C\r\n", 0x07, out);
  EXPECT_EQ(out, "\x1b[0;95;40m  ■ Sorry\r\n←\bok\x1b[37m^C\r\n");
}

TEST(Renderer, HandingBackResetsColorsCursorAndAutowrap) {
  TerminalPicture picture;
  EXPECT_EQ(restore_sequence(picture), "\x1b[0m\x1b[?25h\x1b[0 q") << "autowrap was never touched";
  RenderFixture f;
  f.render();
  EXPECT_EQ(restore_sequence(f.picture), "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h");
}

}  // namespace
