/*
 * Checks the console model through its screen cells, its cursor and the events its backend
 * records. Most tests clear the screen, queue keys or write text, then read rows back by 1-based
 * column and row. Input tests type a whole line ahead, since a read on an empty queue ends the run
 * like Ctrl-Break. Where a run is expected to end, status_of wraps the call and gives the exit
 * status, so the screen can still be examined.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include "support/test_run.h"

namespace {

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// From column 79, "a" and "b" fill columns 79 and 80 and "c" wraps to row 2, column 1. The later
// scroll lifts that row to row 1 and "bottom" from row 25 to 24. The new row's 0x17 is background
// 1 in the high bits over text color 7.
TEST(ConsoleModel, WrapsAfterColumn80AndScrollsAfterRow25InCurrentColors) {
  TestRun t;
  clear_screen(t.console());
  go_to(t.console(), 79, 1);
  write_text(t.console(), "abc");
  EXPECT_EQ(t.row(1), spaces(78) + "ab");
  EXPECT_EQ(t.row(2), "c" + spaces(79));
  EXPECT_EQ(t.console().screen.cursor_column, 2);

  go_to(t.console(), 1, 25);
  write_text(t.console(), "bottom");
  set_background(t.console(), 1);
  new_line(t.console());
  EXPECT_EQ(t.row(24), "bottom" + spaces(74));
  EXPECT_EQ(t.row(1), "c" + spaces(79)) << "the top row scrolled away";
  EXPECT_EQ(t.cell(1, 25).attribute, 0x17) << "the new row is blank in the current colors";
  EXPECT_EQ(t.console().screen.cursor_row, 25);
}

// The scroll doesn't wait for a next character: the "x" is already on row 24 when the call
// returns, with the cursor at column 1 of a fresh row 25.
TEST(ConsoleModel, WritingTheLastCellScrollsAtOnce) {
  TestRun t;
  clear_screen(t.console());
  go_to(t.console(), 80, 25);
  write_text(t.console(), "x");
  EXPECT_EQ(t.row(24), spaces(79) + "x");
  EXPECT_EQ(t.console().screen.cursor_column, 1);
  EXPECT_EQ(t.console().screen.cursor_row, 25);
}

TEST(ConsoleModel, TheFourActingBytes) {
  TestRun t;
  clear_screen(t.console());
  go_to(t.console(), 1, 3);
  // Traced: two backspaces do nothing at column 1, "ab" is written, a backspace lets "c" replace
  // "b", CR lets "Z" replace "a". LF then keeps column 2, where "!" lands, and the bell only
  // sounds.
  write_text(t.console(), "\b\bab\bc\rZ\n!\a");
  EXPECT_EQ(t.row(3), "Zc" + spaces(78)) << "backspace stops at column 1; CR goes to column 1";
  EXPECT_EQ(t.row(4), " !" + spaces(78)) << "LF moves down without going to column 1";
  EXPECT_EQ(t.backend.events, (std::vector<std::string>{"tone 900", "tone off"}));
}

TEST(ConsoleModel, OtherControlBytesAreGlyphs) {
  TestRun t;
  clear_screen(t.console());
  // The ESC sequence must not clear anything; its four bytes take four cells like any text.
  write_text(t.console(), "\x1B[2J\x01\x7F");
  EXPECT_EQ(t.row(1).substr(0, 6), "\x1B[2J\x01\x7F");
}

TEST(ConsoleModel, TextColorsBlinkAbove15AndBackgroundStays) {
  struct Case {
    int color;
    Attribute expected;
  };
  // Only the low byte of a color counts. 140 is 0x8C: its low four bits give color 12, being above
  // 15 adds blink 0x80, and the blue background adds 0x10, so 0x9C. 256 + 3 is plain color 3.
  const Case cases[] = {{7, 0x17}, {15, 0x1F}, {16, 0x90}, {140, 0x9C}, {141, 0x9D}, {256 + 3, 0x13}};
  for (const Case& c : cases) {
    TestRun t;
    set_background(t.console(), 9);  // 9 mod 8 is blue
    set_text_color(t.console(), c.color);
    EXPECT_EQ(t.console().screen.attribute, c.expected) << "color " << c.color;
  }
}

TEST(ConsoleModel, ClearingUsesCurrentColorsAndGoToIgnoresOffScreen) {
  TestRun t;
  set_background(t.console(), 1);
  clear_screen(t.console());
  EXPECT_EQ(t.cell(80, 25).attribute, 0x17);
  go_to(t.console(), 10, 5);
  // Column 81 and row 0 are off the screen, so both calls must leave the cursor at column 10, row
  // 5.
  go_to(t.console(), 81, 5);
  go_to(t.console(), 10, 0);
  EXPECT_EQ(t.console().screen.cursor_column, 10);
  EXPECT_EQ(t.console().screen.cursor_row, 5);
  write_text(t.console(), "keep");
  // Clearing starts at the cursor's own cell: "keep" covers columns 10 to 13, so "ke" survives and
  // column 12 onward turns blank in the new background.
  go_to(t.console(), 12, 5);
  set_background(t.console(), 0);
  clear_to_end_of_line(t.console());
  EXPECT_EQ(t.row(5), spaces(9) + "ke" + spaces(69));
  EXPECT_EQ(t.cell(13, 5).attribute, 0x07);
  EXPECT_EQ(t.console().screen.cursor_column, 12);
}

TEST(ConsoleModel, UpperCaseChangesOnlyAtoZ) {
  EXPECT_EQ(upper_case('a'), 'A');
  EXPECT_EQ(upper_case('z'), 'Z');
  EXPECT_EQ(upper_case('\x84'), '\x84');  // ä stays
  EXPECT_EQ(upper_case(27), 27);
}

TEST(ConsoleModel, CtrlBreakShowsCaretCAndEndsWith255) {
  TestRun t;
  clear_screen(t.console());
  write_text(t.console(), "typing");
  // The pending break is acted on before any of "more" appears, so ^C directly follows "typing".
  t.backend.break_pending = true;
  EXPECT_EQ(t.status_of([&] { write_text(t.console(), "more"); }), 255);
  EXPECT_EQ(t.row(1).substr(0, 8), "typing^C");
  EXPECT_EQ(t.console().screen.cursor_row, 2);
}

TEST(ConsoleModel, EndOfInputIsCtrlBreak) {
  TestRun t;
  EXPECT_EQ(t.status_of([&] { read_key(t.console()); }), 255);
}

struct LineCase {
  const char* name;
  std::string keys;
  // Goes into previous_line, from which Ctrl-D and Ctrl-F copy.
  std::string previous;
  std::string expected;
};

TEST(LineInput, EditingKeys) {
  // Ctrl-D and Ctrl-F continue from the current length: after "p", Ctrl-F adds "rior", and after
  // "longer" there is nothing in "pri" left to add. The extended key's string needs its explicit
  // length 5, because a plain literal would end at the NUL.
  const LineCase cases[] = {
      {"plain", "hello\r", "", "hello"},
      {"backspace", "helo\bp\r", "", "help"},
      {"ctrl-s removes too", "abc\x13\r", "", "ab"},
      {"backspace on empty", "\b\bx\r", "", "x"},
      {"esc clears", "abc\x1B" "de\r", "", "de"},
      {"ctrl-a clears", "abc\x01z\r", "", "z"},
      {"ctrl-d one of previous", "\x04\x04\r", "prior", "pr"},
      {"ctrl-f rest of previous", "p\x06\r", "prior", "prior"},
      {"ctrl-f beyond previous", "longer\x06\r", "pri", "longer"},
      {"other controls ignored", "a\x02\x07\tb\r", "", "ab"},
      {"extended key ignored whole", std::string("a\0Hb\r", 5), "", "ab"},
  };
  for (const LineCase& c : cases) {
    TestRun t;
    clear_screen(t.console());
    t.console().previous_line = c.previous;
    t.backend.type(c.keys);
    EXPECT_EQ(read_line(t.console()), c.expected) << c.name;
    EXPECT_EQ(t.row(1).substr(0, c.expected.size()), c.expected) << c.name << ": the echo";
    // Removed characters must be gone from the screen too, not just from the result.
    EXPECT_EQ(t.row(1).substr(c.expected.size()), spaces(80 - c.expected.size())) << c.name;
    EXPECT_EQ(t.console().screen.cursor_row, 2) << c.name;
    EXPECT_EQ(t.console().screen.cursor_column, 1) << c.name;
  }
}

TEST(LineInput, HoldsAtMost126Characters) {
  TestRun t;
  clear_screen(t.console());
  t.backend.type(std::string(130, 'x') + "\r");
  EXPECT_EQ(read_line(t.console()), std::string(126, 'x'));
}

struct NumberCase {
  std::string keys;
  // Empty when the typed line is rejected as a number.
  std::optional<std::int32_t> expected;
};

TEST(NumberInput, AcceptedAndRejectedForms) {
  // Decimal must fit a signed 32-bit value, while hexadecimal may use all 32 bits: $FFFFFFFF reads
  // as -1 and $100000000 is too wide. A blank ends the number, so words may follow it, but "12a"
  // is rejected.
  const NumberCase cases[] = {
      {"14\r", 14},
      {"  +7\r", 7},
      {"-3\r", -3},
      {"$E\r", 14},
      {"$e\r", 14},
      {"-$10\r", -16},
      {"\r  \r5\r", 5},
      {"12 and more words\r", 12},
      {"2147483647\r", 2147483647},
      {"-2147483648\r", -2147483647 - 1},
      {"$FFFFFFFF\r", -1},
      {"2147483648\r", std::nullopt},
      {"$100000000\r", std::nullopt},
      {"12a\r", std::nullopt},
      {"a\r", std::nullopt},
      {"1.5\r", std::nullopt},
      {"+\r", std::nullopt},
      {"$\r", std::nullopt},
      {"--1\r", std::nullopt},
  };
  for (const NumberCase& c : cases) {
    TestRun t;
    clear_screen(t.console());
    t.backend.type(c.keys);
    EXPECT_EQ(read_number(t.console()), c.expected) << "typed: " << c.keys;
  }
}

TEST(NumberInput, EachBlankLineMovesDownARow) {
  TestRun t;
  clear_screen(t.console());
  go_to(t.console(), 25, 20);
  // Three blank lines move from row 20 to 23, and Enter after the 3 moves to 24.
  t.backend.type("\r\r\r3\r");
  EXPECT_EQ(read_number(t.console()), 3);
  EXPECT_EQ(t.console().screen.cursor_row, 24);
}

TEST(Tones, BeepIsATimedToneAndPauseOnlyWaits) {
  TestRun t;
  beep(t.console(), 250);
  pause_ms(t.console(), 2500);
  EXPECT_EQ(t.backend.events, (std::vector<std::string>{"tone 900", "wait 250", "tone off", "wait 2500"}));
  EXPECT_EQ(t.backend.clock_ms, 2750);
}

// A signal that arrives while the program waits.
struct BreakDuringWait : TestBackend {
  void wait(int milliseconds) override {
    // The base call comes first, so the wait is recorded before the break is raised.
    TestBackend::wait(milliseconds);
    break_pending = true;
  }
};

TEST(Tones, ABreakDuringABeepOrAPauseActsWhenItEnds) {
  for (const bool is_beep : {true, false}) {
    SCOPED_TRACE(is_beep ? "a beep" : "a pause");
    TestRun t;
    BreakDuringWait backend;
    t.run.console.backend = &backend;
    clear_screen(t.console());
    write_text(t.console(), "message");
    EXPECT_EQ(t.status_of([&] { is_beep ? beep(t.console(), 350) : pause_ms(t.console(), 2500); }), 255);
    EXPECT_EQ(t.row(1).substr(0, 9), "message^C");
    const std::vector<std::string> beeped{"tone 900", "wait 350", "tone off"}, paused{"wait 2500"};
    EXPECT_EQ(backend.events, is_beep ? beeped : paused) << "the tone is off before the run ends";
  }
}

TEST(CursorShape, HiddenAndNormalShapes) {
  TestRun t;
  hide_cursor(t.console());
  EXPECT_FALSE(t.console().screen.cursor_shown);
  show_cursor(t.console());
  EXPECT_TRUE(t.console().screen.cursor_shown);
  EXPECT_EQ(t.console().screen.cursor_start_line, 6);
  EXPECT_EQ(t.console().screen.cursor_end_line, 7);
}

TEST(BoundedTextTest, KeepsTheFirstNCharacters) {
  BoundedText<5> text("abcdefg");
  EXPECT_EQ(text.view(), "abcde");
  text.assign("ab");
  text.append("cdefg");
  // "ab" plus "cdefg" is cut at five characters; erase(1, 2) then drops "bc", and inserting "xyz"
  // before "ade" pushes the last "e" out.
  EXPECT_EQ(text.view(), "abcde");
  text.erase(1, 2);
  EXPECT_EQ(text.view(), "ade");
  text.insert(0, "xyz");
  EXPECT_EQ(text.view(), "xyzad");
  BoundedText<30> name("Mara");
  name.pad_to(30);
  // Padding again to the same length must add nothing.
  name.pad_to(30);
  EXPECT_EQ(name.view(), "Mara" + spaces(26));
}

}  // namespace
