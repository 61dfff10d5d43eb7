/*
 * Checks the bytes that turn one state of the console's screen into the next on a terminal. A
 * typical test changes the console, renders through a fixture whose picture remembers what was
 * already sent, and either compares the bytes exactly or feeds them to an emulated terminal and
 * compares that with the model. Picture and emulator must advance together: output that is
 * rendered but not fed leaves them disagreeing from then on. Size and profile are set on the
 * picture before the first render, and a later change of size also needs its redraw flag.
 */
#include "console/renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "support/terminal_emulator.h"
#include "support/test_run.h"

namespace {

using VirtualTerminal = TerminalEmulator;

// The PC palette has blue in bit 0 and red in bit 2, SGR the other way round, so the table swaps
// them. Takes 0 to 15; from 8 up the bright codes from 90 apply: 12 gives 90 + kAnsi[4] = 91,
// bright red.
int sgr_foreground(int dos) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return dos < 8 ? 30 + kAnsi[dos] : 90 + kAnsi[dos - 8];
}
// Takes 0 to 7 only, since an attribute has three background bits; there is no bright range. For
// example, 1 (blue) gives 44.
int sgr_background(int dos) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return 40 + kAnsi[dos];
}

// Every cell of the terminal inside the model's 80x25 shows the model's glyph; every non-blank one
// its colors too (a blank shows only its background); the cursor stands where the model has it.
void expect_terminal_shows(VirtualTerminal& vt, const Screen& s, const std::string& context) {
  EXPECT_EQ(vt.complaints, std::vector<std::string>{}) << context;
  EXPECT_EQ(vt.scrolls, 0) << context;
  // A larger terminal is checked only inside the model's area, a smaller one only on the rows and
  // columns it has.
  for (int row = 1; row <= std::min(vt.rows, kScreenRows); ++row) {
    std::string want, got;
    for (int column = 1; column <= std::min(vt.columns, kScreenColumns); ++column) {
      const Cell& cell = s.at(column, row);
      const EmulatedCell& shown = vt.at(column, row);
      // A glyph can be several bytes long in UTF-8, so whole rows are joined and compared as
      // strings, not by position.
      want += kCp437Glyphs[cell.glyph];
      got += shown.glyph;
      // Decided by the glyph shown, not by the code: 0x00 is blank as well as 0x20.
      const bool blank = kCp437Glyphs[cell.glyph] == " ";
      if (shown.background != sgr_background(background_of(cell.attribute)) ||
          (!blank && (shown.foreground != sgr_foreground(foreground_of(cell.attribute)) ||
                      shown.blink != blinks(cell.attribute))))
        ADD_FAILURE() << context << ": colors of (" << column << "," << row << ")";
    }
    EXPECT_EQ(got, want) << context << ", row " << row;
  }
  // A cursor outside the terminal has no place to stand, so it must be hidden and its position is
  // not compared.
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
  // The clear makes the console own the screen, which the full-screen rendering tested here starts
  // from.
  RenderFixture() { clear_screen(t.console()); }
  Console& console() { return t.console(); }
  std::string render() {
    // A fresh string for each call, while the picture lives on, so the result is just the update
    // since the previous call.
    std::string out;
    render_screen(picture, t.console().screen, out);
    return out;
  }
};

TEST(Renderer, TakingTheScreenClearsTheTerminalAndSendsOnlyWhatIsNotBlank) {
  RenderFixture f;
  set_text_color(f.console(), 15);
  write_text(f.console(), "Hi");
  // In order: autowrap off, known colors (grey on black), home, clear, then bright white for the
  // text, the cursor's shape and the cursor itself. No move follows the text because the cursor
  // already stands at column 3.
  EXPECT_EQ(f.render(), "\x1b[?7l\x1b[0;37;40m\x1b[H\x1b[2J\x1b[97mHi\x1b[3 q\x1b[?25h");
  EXPECT_EQ(f.render(), "") << "nothing changed, nothing sent";
}

TEST(Renderer, SmallChangesGoOutWithTheShortestMoves) {
  struct Case {
    const char* what;
    void (*change)(Console&);
    std::string expected;
  };
  // Each case starts with the cursor at (3,2), just after "Hi", in grey on black. Two blanks are
  // shorter than a move two columns right, and a row left out of a move means row 1. For the
  // erased stretch, save, move, erase and restore take 2 + 4 + 5 + 2 = 13 bytes instead of 30
  // blanks. Color 140 is 128 + 12: blinking bright red.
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
    // A new fixture and emulator for each case, so no case depends on the cursor or colors another
    // one left.
    RenderFixture f;
    go_to(f.console(), 1, 5);
    write_text(f.console(), std::string(30, 'z'));
    go_to(f.console(), 1, 2);
    write_text(f.console(), "Hi");
    VirtualTerminal vt(80, 25);
    // Sends the starting screen, so that the next render holds only the change.
    vt.feed(f.render());
    c.change(f.console());
    const std::string out = f.render();
    EXPECT_EQ(out, c.expected) << c.what;
    // The exact bytes are also played back, which proves that the short form really gives the
    // right screen.
    vt.feed(out);
    expect_terminal_shows(vt, f.console().screen, c.what);
  }
}

// The count is 1 for the echo, 2 to save, 6 to move, 5 for the color, 1 for the digit and 2 to
// restore. The restore brings back the colors along with the cursor, so bright cyan needs no
// sequence of its own.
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
  // Only the digit differs from what was sent: "Char# " fills columns 50 to 55, which puts it in
  // column 56.
  write_text(f.console(), "Char# 6");
  go_to(f.console(), 6, 22);
  set_text_color(f.console(), 11);
  EXPECT_EQ(f.render(), "e\x1b" "7\x1b[;56H\x1b[95m6\x1b" "8");
}

TEST(Renderer, ColorsMapFromThePcPaletteInOneSequence) {
  struct Case {
    // The attribute the terminal has now, or -1 when it is unknown; then everything is set,
    // starting with a reset.
    int from;
    Attribute to;
    std::string expected;
  };
  // An attribute holds blink in bit 7, the background in bits 4 to 6 and the foreground in the low
  // four. So 0x1E is background 1 (44) and foreground 14 (93). From a known attribute only the
  // parts that differ are sent: 0x8F to 0x21 ends the blinking (25) and sets 34 and 42.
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

TEST(Renderer, ColorsGoOutAsTheTerminalHasThem) {
  TerminalCapabilities eight;
  eight.colors = 8;
  // Without the codes that end a single attribute, bold and blink can end only by a reset, after
  // which both colors must be sent again.
  eight.attributes_off = false;
  // Copied after the two settings above, so it differs from the eight-color terminal in blink
  // alone.
  TerminalCapabilities eight_without_blink = eight;
  eight_without_blink.blink = false;
  TerminalCapabilities none;
  none.colors = 0;
  TerminalCapabilities sixteen_without_blink_off;
  sixteen_without_blink_off.attributes_off = false;
  struct Case {
    const char* what;
    const TerminalCapabilities& can;
    int from;
    Attribute to;
    std::string expected;
  };
  // With eight colors, bright is bold plus the plain color. 0x0E to 0x0B keeps bold and sends only
  // 36, while 0x0F to 0x07 must drop it and so resets. A change the terminal cannot show at all
  // sends nothing.
  const Case cases[] = {
      {"eight: in full", eight, -1, 0x07, "\x1b[0;37;40m"},
      {"eight: bright as bold", eight, -1, 0x1E, "\x1b[0;1;33;44m"},
      {"eight: bright and blinking", eight, -1, 0x8C, "\x1b[0;1;5;31;40m"},
      {"eight: brighter", eight, 0x07, 0x0F, "\x1b[1m"},
      {"eight: bright to bright", eight, 0x0E, 0x0B, "\x1b[36m"},
      {"eight: bold ends only by a reset", eight, 0x0F, 0x07, "\x1b[0;37;40m"},
      {"eight: blink ends only by a reset", eight, 0x87, 0x07, "\x1b[0;37;40m"},
      {"eight: background", eight, 0x07, 0x17, "\x1b[44m"},
      {"eight without blink: nothing to change", eight_without_blink, 0x07, 0x87, ""},
      {"no colors", none, -1, 0x1E, ""},
      {"no colors, a change", none, 0x07, 0x1E, ""},
      {"sixteen without SGR 25", sixteen_without_blink_off, 0x87, 0x0F, "\x1b[0;97;40m"},
  };
  for (const Case& c : cases) {
    const TerminalProfile profile = make_terminal_profile(TerminalCharset::kUtf8, "UTF-8", c.can, false);
    EXPECT_EQ(sgr_for(c.from, c.to, profile), c.expected) << c.what;
  }
}

TEST(Renderer, ControlBytesInTextShowAsGlyphsAndNeverReachTheTerminal) {
  RenderFixture f;
  write_text(f.console(), "A\x1b[2J\x01\x7F\x0E\x1B]0;x\x07");  // BEL acts (a tone); the rest are glyphs
  // The length is given because the text begins with a zero byte, which would otherwise end it at
  // once.
  write_text(f.console(), std::string("\x00\x0C\x0B\x09\x1A", 5));
  const std::string out = f.render();
  VirtualTerminal vt(80, 25);
  vt.feed(out);
  expect_terminal_shows(vt, f.console().screen, "control bytes");
  // BEL takes no cell, so the zero byte follows the x directly and lands in column 14.
  EXPECT_EQ(row_text(f.console().screen, 1).substr(0, 15), std::string("A\x1b[2J\x01\x7F\x0E\x1B]0;x\x00\x0C", 15));
  EXPECT_EQ(vt.at(2, 1).glyph, "←");
  EXPECT_EQ(vt.at(6, 1).glyph, "☺");
  EXPECT_EQ(vt.at(7, 1).glyph, "⌂");
  EXPECT_EQ(vt.at(14, 1).glyph, " ") << "0x00 shows as a blank";
  // Every ESC in the output starts one of the renderer's own sequences.
  for (std::size_t i = out.find('\x1b'); i != std::string::npos; i = out.find('\x1b', i + 1)) {
    // The byte after ESC must open a control sequence, save or restore the cursor, or move up one
    // row. An ESC at the very end gives an empty view and fails too.
    const std::string_view rest = std::string_view(out).substr(i + 1, 1);
    EXPECT_TRUE(rest == "[" || rest == "7" || rest == "8" || rest == "M") << "at byte " << i;
  }
}

TEST(Renderer, WritingTheLastCellOfTheScreenNeverScrollsTheTerminal) {
  // The model's last cell is in turn the terminal's own corner, a cell inside both edges, and the
  // end of a row that is not the last.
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
    // The second update touches just the last two cells, with the cursor standing on the last one.
    s.at(80, 25) = Cell{'!', 0x4E};
    s.at(79, 25) = Cell{'?', 0x4E};
    vt.feed(f.render());
    expect_terminal_shows(vt, s, std::to_string(size.columns) + "x" + std::to_string(size.rows));
  }
}

TEST(Renderer, An80x24TerminalGetsOnlyTheRowsItHasAndHidesAnOutsideCursor) {
  RenderFixture f;
  f.picture.size = TerminalSize{80, 24};
  // Z marks the row the terminal lacks: no sequence the renderer sends holds this letter.
  for (int row = 1; row <= kScreenRows; ++row) {
    go_to(f.console(), 1, row);
    // Rows 1 to 24 get 'b' to 'y'. Text of 79 characters stops short of the last column, so the
    // model neither wraps nor scrolls.
    write_text(f.console(), row > 24 ? std::string(79, 'Z') : std::string(79, static_cast<char>('a' + row)));
  }
  go_to(f.console(), 50, 25);
  VirtualTerminal vt(80, 24);
  const std::string out = f.render();
  vt.feed(out);
  expect_terminal_shows(vt, f.console().screen, "80x24");
  EXPECT_FALSE(vt.cursor_visible);
  EXPECT_EQ(out.find('Z'), std::string::npos) << "no cell outside the terminal was sent";
  go_to(f.console(), 7, 3);
  vt.feed(f.render());
  expect_terminal_shows(vt, f.console().screen, "cursor back inside");
  EXPECT_TRUE(vt.cursor_visible);
}

TEST(Renderer, ATerminalTooSmallShowsTheNoticeUntilItIsLargeEnough) {
  struct Case {
    TerminalSize size;
    std::string notice;
  };
  // 80x24 is still drawn, so 79 columns or 23 rows are the nearest sizes that fail. At 30 columns
  // the notice is cut after 30 characters instead of running on.
  const Case cases[] = {
      {{70, 20}, "kavorn needs 80x25; this terminal is 70x20"},
      {{79, 25}, "kavorn needs 80x25; this terminal is 79x25"},
      {{120, 23}, "kavorn needs 80x25; this terminal is 120x23"},
      {{30, 5}, "kavorn needs 80x25; this termi"},
  };
  for (const Case& c : cases) {
    const std::string context = std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows);
    RenderFixture f;
    set_background(f.console(), 1);
    write_text(f.console(), "the subject prompt");
    f.picture.size = c.size;
    VirtualTerminal vt(c.size.columns, c.size.rows);
    // With no cell blank beforehand, a blank one afterwards proves that the terminal was cleared.
    for (auto& cell : vt.cells) cell.glyph = "#";  // what the shell left
    vt.feed(f.render());
    EXPECT_EQ(vt.complaints, std::vector<std::string>{}) << context;
    std::string row1, rest;
    for (int column = 1; column <= c.size.columns; ++column) row1 += vt.at(column, 1).glyph;
    for (int row = 2; row <= c.size.rows; ++row)
      for (int column = 1; column <= c.size.columns; ++column) rest += vt.at(column, row).glyph;
    // On an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is
    // erased.
    row1.erase(row1.find_last_not_of(' ') + 1);
    EXPECT_EQ(row1, c.notice) << context;
    EXPECT_EQ(rest.find_first_not_of(' '), std::string::npos) << context << ": the rest is blank";
    EXPECT_FALSE(vt.cursor_visible) << context;
    // Keys still reach the screen that waits for them; the terminal keeps the notice.
    write_text(f.console(), " typed");
    EXPECT_EQ(f.render(), "") << context;
    f.picture.size = TerminalSize{80, 25};
    // Without this flag the renderer would go on from what it last sent, which the new terminal
    // does not hold.
    f.picture.redraw_needed = true;
    VirtualTerminal large(80, 25);
    large.feed(f.render());
    expect_terminal_shows(large, f.console().screen, context + ", then 80x25");
  }
}

TEST(Renderer, AResizeRedrawsEverythingOnTheNewSize) {
  RenderFixture f;
  set_background(f.console(), 1);
  write_text(f.console(), "blue ground");
  go_to(f.console(), 75, 20);
  set_text_color(f.console(), 14);
  write_text(f.console(), "edge!");
  VirtualTerminal small(80, 24);
  f.picture.size = TerminalSize{80, 24};
  // Brings the picture to a fully drawn 80x24 state, so the next render has something outdated to
  // discard.
  small.feed(f.render());
  f.picture.size = TerminalSize{100, 30};
  f.picture.redraw_needed = true;
  VirtualTerminal large(100, 30);
  for (auto& cell : large.cells) cell.glyph = "#";  // whatever the terminal held before
  large.feed(f.render());
  expect_terminal_shows(large, f.console().screen, "after the resize");
}

TEST(Renderer, RandomChangesAlwaysLeaveTheTerminalShowingTheModel) {
  for (const TerminalSize size : {TerminalSize{80, 25}, TerminalSize{100, 30}, TerminalSize{80, 24}}) {
    // A fixed seed for each size, so a failing step comes back on every run.
    std::mt19937 random(static_cast<unsigned>(size.columns * 31 + size.rows));
    RenderFixture f;
    f.picture.size = size;
    VirtualTerminal vt(size.columns, size.rows);
    for (int step = 0; step < 300; ++step) {
      Console& c = f.console();
      // Zero edits is possible, so updates with only a cursor change, or none at all, are covered
      // too.
      const int edits = static_cast<int>(random() % 6);
      for (int e = 0; e < edits; ++e) {
        go_to(c, static_cast<int>(random() % 80) + 1, static_cast<int>(random() % 25) + 1);
        if (random() % 4 == 0) set_text_color(c, static_cast<int>(random() % 32));
        if (random() % 8 == 0) set_background(c, static_cast<int>(random() % 8));
        const int length = static_cast<int>(random() % 12);
        std::string text;
        for (int i = 0; i < length; ++i)
          text.push_back(random() % 3 == 0 ? ' ' : static_cast<char>(random() % 256));
        // Runs of up to 69 blanks are long enough to be erased instead of written.
        if (random() % 10 == 0) text = std::string(static_cast<std::size_t>(random() % 70), ' ');
        write_text(c, text);
        if (random() % 20 == 0) clear_to_end_of_line(c);
      }
      if (random() % 5 == 0) c.screen.cursor_shown = !c.screen.cursor_shown;
      if (random() % 50 == 0) clear_screen(c);
      if (random() % 3 == 0) go_to(c, static_cast<int>(random() % 80) + 1, static_cast<int>(random() % 25) + 1);
      // The emulator is kept through all the steps, so a mistake in one update stays visible.
      vt.feed(f.render());
      expect_terminal_shows(vt, c.screen, "size " + std::to_string(size.columns) + " step " + std::to_string(step));
      // After one mismatch the terminal no longer holds what the picture says, and later steps
      // would only repeat the failure.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A door caller's terminal wraps as soon as its last column is written and has neither ECH, ICH,
// DECSC, DECAWM nor CHA/VPA: random changes, the corners included, still show the model without a
// scroll and without a sequence it lacks; a blank last cell is erased with EL.
TEST(Renderer, RandomChangesShowOnADoorCallersTerminalThatWrapsAtOnce) {
  // The picture keeps a pointer to this profile, so it is declared outside the loop and outlives
  // each fixture.
  const TerminalProfile profile = make_terminal_profile(TerminalCharset::kCp437, "CP437", ansi_bbs_capabilities(), false);
  for (const TerminalSize size : {TerminalSize{80, 25}, TerminalSize{80, 24}, TerminalSize{80, 50}}) {
    std::mt19937 random(static_cast<unsigned>(size.rows));
    RenderFixture f;
    f.picture.profile = &profile;
    f.picture.size = size;
    TerminalEmulator vt(size.columns, size.rows, ansi_bbs_kind());
    for (int step = 0; step < 300; ++step) {
      Console& c = f.console();
      for (int e = static_cast<int>(random() % 6); e > 0; --e) {
        // About one edit in five starts in columns 78 to 80 of row 25, where up to three
        // characters can reach the last cell.
        const bool corner = random() % 5 == 0;
        go_to(c, corner ? 80 - static_cast<int>(random() % 3) : static_cast<int>(random() % 80) + 1,
              corner ? 25 : static_cast<int>(random() % 25) + 1);
        if (random() % 4 == 0) set_text_color(c, static_cast<int>(random() % 32));
        if (random() % 8 == 0) set_background(c, static_cast<int>(random() % 8));
        std::string text;
        for (int i = static_cast<int>(random() % 4); i > 0; --i)
          text.push_back(random() % 2 == 0 ? ' ' : static_cast<char>(random() % 256));
        for (char& ch : text)
          if (ch == 7 || ch == 8 || ch == 10 || ch == 13) ch = 'x';  // no scroll of the model itself
        write_text(c, text);
      }
      if (random() % 5 == 0) c.screen.cursor_shown = !c.screen.cursor_shown;
      if (random() % 3 == 0) go_to(c, static_cast<int>(random() % 80) + 1, static_cast<int>(random() % 25) + 1);
      const std::string out = f.render();
      vt.feed(out);
      const std::string context = std::to_string(size.rows) + " rows, step " + std::to_string(step);
      ASSERT_EQ(vt.complaints, std::vector<std::string>{}) << context << ": " << printable(out);
      ASSERT_EQ(vt.scrolls, 0) << context << ": " << printable(out);
      // Compares through the profile, because expect_terminal_shows assumes the sixteen-color
      // codes.
      ASSERT_EQ(shown_difference(vt, c.screen, profile), "") << context;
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
  // One string collects all three calls. The colors are set in full once, left out while
  // unchanged, then reduced to the foreground. BEL is dropped and ESC becomes a glyph, but
  // backspace and line ends pass through as controls.
  EXPECT_EQ(out, "\x1b[0;95;40m  ■ Sorry\r\n←\bok\x1b[37m^C\r\n");
}

TEST(Renderer, HandingBackResetsColorsCursorAndAutowrap) {
  TerminalPicture picture;
  EXPECT_EQ(restore_sequence(picture), "\x1b[0m\x1b[?25h\x1b[0 q") << "autowrap was never touched";
  RenderFixture f;
  // The output is not needed; drawing turns autowrap off, which is what makes the restore turn it
  // on again.
  f.render();
  EXPECT_EQ(restore_sequence(f.picture), "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h");
}

}  // namespace
