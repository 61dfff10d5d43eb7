/*
 * Types a bulletin through make_entry_run and checks the stored lines, the screen and the handoff
 * fields that carry over to the next run. A run takes keys until the text is finished, then asks
 * the correctness question, whose answer decides between another run, the menu, the line editor
 * and the end of the program. Tests that call entry_run() repeatedly on the same TestRun rely on
 * the lines, the screen and the handoff staying as the previous run left them. Status -1 means
 * that the run returned to its caller, 255 that the keys ran out, and 0 that the program ended.
 */
#include "editor/line_entry.h"

#include <gtest/gtest.h>

#include "app/flow.h"
#include "app/startup.h"
#include "editor/editor_test_support.h"

namespace {

const std::string kCorrectnessQuestion = "Is This Information Correct? (Y/N/A) ";
const std::string kHeader = "KAVORN - v2.4  (ESC = Quit)";

// The box and the text share 80 columns, so the text may have up to 77 characters; a longer one
// would wrap the unsigned count.
std::string finished_row(int n, std::string_view text) { return line_number_box(n) + std::string(text) + spaces(77 - text.size()); }
std::string input_row(std::string_view text) { return std::string(text) + spaces(80 - text.size()); }
// The counter starts in column 56 and the line number in column 78. The blanks of row_of behind
// them make a digit left over from a longer number fail the comparison.
std::string row_1(int counter, int line) {
  return row_of({{1, kHeader}, {50, "Char# " + std::to_string(counter)}, {60, "Insert Mode Line# " + std::to_string(line)}});
}
// Five characters per word, the blank included: words(15) fills 75 columns, so the next character
// goes in column 76 and the one after it in column 77, where a line breaks.
std::string words(int count) { return repeated("abcd ", count); }

struct EntryTest : ::testing::Test {
  TestRun t;
  ScreenLog log;
  void SetUp() override {
    // The screen is cleared before the log is attached, so the shots begin with the run itself.
    clear_screen(t.console());
    log.attach(t);
  }
  int entry_run() { return t.status_of([&] { make_entry_run(t.run); }); }
  std::string line(int n) const { return t.run.newsletter.lines[n - 1].str(); }
};

TEST_F(EntryTest, FourteenEntersFinishEmptyLinesAndAskOnRow21) {
  t.backend.type(repeated("\r", 14) + "q\x1B");
  EXPECT_EQ(entry_run(), -1);
  for (int n = 1; n <= 14; ++n) EXPECT_EQ(line(n), "") << "line " << n;
  EXPECT_EQ(t.run.handoff.line_number, 15);
  EXPECT_EQ(t.run.handoff.display_row, 17);
  EXPECT_EQ(t.run.handoff.kept_answer, kEscKey);
  EXPECT_EQ(t.run.handoff.answer_key, 0);
  EXPECT_TRUE(t.backend.keys.empty()) << "the q is ignored at the question";

  EXPECT_EQ(t.row(1), row_1(1, 15));
  EXPECT_EQ(t.row(2), std::string(79, '\xC4') + "\xBF");
  EXPECT_EQ(t.row(3), spaces(79) + "\x1F");
  for (int n = 1; n <= 14; ++n) EXPECT_EQ(t.row(n + 3), finished_row(n, "")) << "row " << n + 3;
  EXPECT_EQ(t.row(18), spaces(80));
  EXPECT_EQ(t.row(19), spaces(79) + "M");
  EXPECT_EQ(t.row(20), spaces(79) + "A");
  // The question is 37 characters long; 42 blanks then reach column 79, and the X is the last of
  // the three letters down the right edge in rows 19 to 21.
  EXPECT_EQ(t.row(21), kCorrectnessQuestion + spaces(42) + "X");
  EXPECT_EQ(t.row(22), spaces(80));
  EXPECT_EQ(t.row(23), kRulerMarks);
  EXPECT_EQ(t.row(24), kRulerNumbers);

  struct Color {
    int column, row;
    Attribute attribute;
  };
  for (const Color& c : {Color{1, 1, 0x09}, Color{14, 1, 0x0A}, Color{50, 1, 0x0D}, Color{60, 1, 0x0D},
                         Color{1, 2, 0x0E}, Color{80, 3, 0x0E}, Color{80, 19, 0x0E}, Color{1, 4, 0x08},
                         Color{3, 17, 0x08}, Color{1, 18, 0x08}, Color{1, 21, 0x0C}, Color{1, 23, 0x08},
                         Color{78, 24, 0x08}})
    EXPECT_EQ(t.cell(c.column, c.row).attribute, c.attribute) << "(" << c.column << "," << c.row << ")";
}

// What the screen and the lines look like when the editor waits for the next key.
TEST_F(EntryTest, TypingBreaksLinesByItself) {
  struct Case {
    const char* what;
    std::string keys;
    std::vector<std::string> lines;  // lines 1, 2, ... as stored; the last is the one being typed
    int counter;                     // the column the next key is echoed in
    std::string input;               // the input row
  };
  const std::string x77(77, 'x');
  const Case cases[] = {
      {"space in column 77 breaks and is dropped", "a " + words(15), {"a " + words(14) + "abcd", ""}, 1, ""},
      {"character in column 77 carries the word", words(15) + "ab", {words(15), "ab"}, 3, "ab"},
      {"one long word leaves the line empty", x77, {"", x77}, 78, x77},
      {"the next character breaks again", x77 + "y", {"", x77, "y"}, 2, "y"},
      {"a space in column 78 after a carried word", x77 + " ", {"", x77, ""}, 1, ""},
      {"backspace in column 1 does nothing", "\b", {""}, 1, ""},
      {"backspace removes the last character", "abc \b", {"abc"}, 4, "abc"},
      {"backspace after a carried word (column 78)", x77 + "\b", {"", std::string(76, 'x')}, 77, std::string(76, 'x')},
      {"the next character after it breaks in column 77", x77 + "\bz", {"", std::string(76, 'x'), "z"}, 2, "z"},
      {"backspace in column 77 does not break", words(15) + "a\b", {words(15)}, 76, words(15)},
      {"the text goes on right after it", words(15) + "a\bb", {words(15)}, 77, words(15) + "b"},
      {"an extended key adds both its codes", std::string("ab\0H\r", 5), {std::string("ab\0H", 4), ""}, 1, ""},
      {"control codes are typed characters", "a\x01\x14z\r", {"a\x01\x14z", ""}, 1, ""},
  };
  for (const Case& c : cases) {
    TestRun fresh;
    clear_screen(fresh.console());
    ScreenLog shots;
    shots.attach(fresh);
    fresh.backend.type(c.keys);
    EXPECT_EQ(fresh.status_of([&] { make_entry_run(fresh.run); }), 255) << c.what;
    const Screen& s = shots.waiting();
    // The last entry of the table is the line still being typed, so the size of the list is also
    // its number.
    const int typing_on = static_cast<int>(c.lines.size());
    EXPECT_EQ(fresh.run.handoff.line_number, typing_on) << c.what;
    for (int n = 1; n <= 14; ++n) {
      const std::string expected = n <= typing_on ? c.lines[n - 1] : "";
      EXPECT_EQ(fresh.run.newsletter.lines[n - 1].str(), expected) << c.what << ", line " << n;
      // The line being typed is left out: it shows on the input row and reaches its own row only
      // when it is finished.
      if (n < typing_on) {
        EXPECT_EQ(row_on(s, n + 3), finished_row(n, expected)) << c.what << ", line " << n;
      }
    }
    EXPECT_EQ(row_on(s, 1), row_1(c.counter, typing_on)) << c.what;
    EXPECT_EQ(row_on(s, 22), input_row(c.input)) << c.what;
    EXPECT_EQ(s.cursor_column, c.counter) << c.what;
    EXPECT_EQ(s.cursor_row, 22) << c.what;
  }
}

TEST_F(EntryTest, CounterFallingFrom10To9LeavesNoStaleDigit) {
  // Nine letters bring the counter to 10. The Backspace is read with one key left, on the screen
  // that still shows 10; afterwards the 9 must stand with a blank behind it.
  t.backend.type("abcdefghi\b");
  EXPECT_EQ(entry_run(), 255);
  EXPECT_EQ(row_on(log.at_key(1), 1), row_1(10, 1));
  EXPECT_EQ(row_on(log.waiting(), 1), row_1(9, 1));
}

TEST_F(EntryTest, EscOnLine5FinishesTheWordInProgressAndAsks) {
  t.backend.type("\r\r\r\rhello wor\x1B");
  EXPECT_EQ(entry_run(), 255);
  EXPECT_EQ(line(5), "hello wor");
  EXPECT_EQ(line(6), "");
  EXPECT_EQ(t.run.handoff.line_number, 6);
  const Screen& s = log.waiting();
  EXPECT_EQ(row_on(s, 8), finished_row(5, "hello wor"));
  EXPECT_EQ(row_on(s, 1).substr(59), "Insert Mode Line# 6  ");
  EXPECT_EQ(row_on(s, 21), kCorrectnessQuestion + spaces(42) + "X");
  EXPECT_EQ(row_on(s, 22), spaces(80));
}

TEST_F(EntryTest, WordPastColumn76OnLine14IsDiscarded) {
  t.backend.type(repeated("\r", 13) + words(15) + "ab" + "c\x1B");
  EXPECT_EQ(entry_run(), -1);
  EXPECT_EQ(line(14), words(15));
  for (int n = 1; n <= 13; ++n) EXPECT_EQ(line(n), "") << "line " << n;
  EXPECT_EQ(t.run.handoff.line_number, 15);
  EXPECT_EQ(t.row(17), finished_row(14, words(15)));
  EXPECT_EQ(t.row(22), input_row("ab")) << "still shown on the input row";
  EXPECT_EQ(t.row(21), kCorrectnessQuestion + spaces(42) + "X");
  EXPECT_EQ(t.row(1).substr(59), "Insert Mode Line# 15 ");
}

TEST_F(EntryTest, DeclinedAbortResumesOnLine14AddingToIt) {
  t.backend.type(repeated("\r", 13) + "end\r" + "xA" + "zn");
  EXPECT_EQ(entry_run(), -1);
  EXPECT_EQ(t.run.handoff.answer_key, 'N');
  EXPECT_EQ(t.run.handoff.kept_answer, 'A');
  EXPECT_EQ(t.run.handoff.line_number, 14);
  EXPECT_EQ(t.run.handoff.display_row, 16);
  EXPECT_EQ(row_on(log.at_key(4), 21), kCorrectnessQuestion + spaces(42) + "X");
  // The first three columns still read "Is ", as in the correctness question, and the confirmation
  // follows from column 4.
  EXPECT_EQ(row_on(log.at_key(2), 21), "Is Are You Sure You Want To Abort? (Y/N) " + spaces(38) + "X");
  EXPECT_EQ(t.row(21), spaces(80)) << "the decline clears row 21";

  t.backend.type("ing");
  EXPECT_EQ(entry_run(), 255);
  const Screen& resumed = log.waiting();
  // The counter starts again at 1 on a resumed line, so three letters give 4 although the line
  // already holds "end".
  EXPECT_EQ(row_on(resumed, 1), row_1(4, 14));
  EXPECT_EQ(row_on(resumed, 17), finished_row(14, "end")) << "shown whole only when finished again";
  EXPECT_EQ(row_on(resumed, 21), spaces(79) + "X");
  EXPECT_EQ(row_on(resumed, 22), input_row("ing"));
  EXPECT_EQ(line(14), "end") << "the word in progress is not in the line yet";
}

TEST_F(EntryTest, FinishingLine14AgainEndsTypingOnceMore) {
  t.backend.type(repeated("\r", 13) + "end\ran");
  EXPECT_EQ(entry_run(), -1);
  t.backend.type("ing\r\x1B");
  EXPECT_EQ(entry_run(), -1);
  EXPECT_EQ(line(14), "ending");
  EXPECT_EQ(line(13), "");
  EXPECT_EQ(t.run.handoff.line_number, 15);
  EXPECT_EQ(t.row(17), finished_row(14, "ending"));
  EXPECT_EQ(t.row(21), kCorrectnessQuestion + spaces(42) + "X");
}

// On a resumed run the line is cut at 78 characters, and Backspace then eats into its old text.
TEST_F(EntryTest, ResumedLineKeeps78CharactersAndIsShownWholeWhenShortened) {
  t.backend.type(repeated("\r", 13) + words(15) + "\ran");
  EXPECT_EQ(entry_run(), -1);
  // Eight letters would make 83 characters, so only "abc" of them is kept.
  t.backend.type("\babcdefgh\b");  // Backspace in column 1 does nothing on a resumed run either
  t.backend.type(repeated("\b", 7) + "\r\x1B");
  EXPECT_EQ(entry_run(), -1);
  // Nine keys are left: seven Backspaces, the Enter and the ESC.
  const Screen& cut = log.at_key(9);  // after the first Backspace that removed something
  EXPECT_EQ(row_on(cut, 22), input_row(words(15) + "ab")) << "78 characters kept, one removed, the line rewritten";
  // The counter follows the keys and not the line's length: eight letters bring it to 9 and one
  // Backspace to 8.
  EXPECT_EQ(row_on(cut, 1), row_1(8, 14));
  // 78 characters less eight Backspaces leave 70, which is words(14): the three kept letters and
  // five characters of the old text are gone.
  EXPECT_EQ(line(14), words(14));
  EXPECT_EQ(t.row(17), finished_row(14, words(14)));
}

TEST_F(EntryTest, LabelFallingFrom10To9OnAResumedRun) {
  t.backend.type(repeated("\r", 8) + "\x1B" + "an");
  EXPECT_EQ(entry_run(), -1);
  EXPECT_EQ(t.row(1).substr(59), "Insert Mode Line# 10 ");
  EXPECT_EQ(entry_run(), 255);
  EXPECT_EQ(t.run.handoff.line_number, 9);
  EXPECT_EQ(row_on(log.waiting(), 1), row_1(1, 9));
}

TEST_F(EntryTest, EscAtTheQuestionAfterADeclineGoesOnWithTheNextLine) {
  t.backend.type("one\r\x1B" "an");  // ESC on line 2, abort declined: back on line 2
  EXPECT_EQ(entry_run(), -1);
  t.backend.type("two\x1B\x1B");  // line 2 finished by ESC, then ESC at the question
  EXPECT_EQ(entry_run(), -1);
  // The N is still the one from the first run's decline: ESC at the correctness question sets
  // kept_answer and leaves answer_key alone. It also takes no step back, so the number stays at 3.
  EXPECT_EQ(t.run.handoff.answer_key, 'N');
  EXPECT_EQ(t.run.handoff.kept_answer, kEscKey);
  EXPECT_EQ(t.run.handoff.line_number, 3);
  t.backend.type("three");
  EXPECT_EQ(entry_run(), 255);
  const Screen& s = log.waiting();
  EXPECT_EQ(row_on(s, 1), row_1(6, 3)) << "the label already showed line 3";
  EXPECT_EQ(row_on(s, 21), kCorrectnessQuestion + spaces(42) + "X") << "the old question stays";
  EXPECT_EQ(line(1), "one");
  EXPECT_EQ(line(2), "two");
  EXPECT_EQ(row_on(s, 22), input_row("three"));
}

TEST_F(EntryTest, ResumedRunPastLine14GoesStraightToTheQuestion) {
  t.backend.type(repeated("\r", 14) + "an");
  EXPECT_EQ(entry_run(), -1);
  t.backend.type("last\x1B\x1B");  // line 14 finished by ESC, then ESC at the question
  EXPECT_EQ(entry_run(), -1);
  EXPECT_EQ(t.run.handoff.line_number, 15);
  t.backend.type("typed\x1B");  // nothing is typed: the question takes only the ESC
  EXPECT_EQ(entry_run(), -1);
  EXPECT_EQ(line(14), "last");
  EXPECT_EQ(t.run.handoff.line_number, 15);
}

TEST_F(EntryTest, QuestionsIgnoreOtherKeysAndExtendedKeys) {
  t.backend.type(repeated("\r", 14));
  t.backend.press_extended(65);  // F7: its second code is an 'A'
  t.backend.type("yb");
  t.backend.press_extended(78);  // keypad +, an 'N'
  t.backend.type("\x1B");
  EXPECT_EQ(entry_run(), 0) << "ESC at the abort question shows the exit screen";
  // This is the check that tells the keys apart: had the second code of F7 been taken for an A,
  // the kept answer would be 'A'.
  EXPECT_EQ(t.run.handoff.kept_answer, 'Y') << "the y opened the menu; its b is ignored";
}

TEST_F(EntryTest, AbortQuestionAnswers) {
  t.backend.type(repeated("\r", 14) + "a\x1B");
  EXPECT_EQ(entry_run(), 0);
  EXPECT_EQ(t.run.handoff.answer_key, kEscKey);
  EXPECT_EQ(t.trimmed_row(8), " \xBAThanks for keeping your callers informed - see you soon!\xBA") << "the exit screen";

  TestRun menu;
  ScreenLog shots;
  shots.attach(menu);
  menu.backend.type(repeated("\r", 14) + "aY");
  EXPECT_EQ(menu.status_of([&] { make_entry_run(menu.run); }), 255);
  EXPECT_EQ(row_on(shots.waiting(), 1), "\xC9" + std::string(60, '\xCD') + "\xBB" + spaces(18)) << "the main menu";
}

TEST_F(EntryTest, EscOnLine1OpensTheMenuAtOnceAndEditEndsTheRun) {
  t.backend.type("abc de\x1B");
  EXPECT_EQ(entry_run(), 255);
  EXPECT_EQ(row_on(log.waiting(), 1), "\xC9" + std::string(60, '\xCD') + "\xBB" + spaces(18));
  // The stored line has the words ended by a blank; "de" is still the word in progress.
  EXPECT_EQ(line(1), "abc ") << "nothing has happened to the word yet";

  TestRun edit;
  edit.backend.type("abc de\x1B" "e");
  EXPECT_EQ(edit.status_of([&] { make_entry_run(edit.run); }), -1);
  EXPECT_EQ(edit.run.newsletter.lines[0].str(), "abc de");
  EXPECT_EQ(edit.run.handoff.line_number, 2);
  EXPECT_EQ(edit.run.handoff.answer_key, 'E');
  EXPECT_EQ(edit.run.handoff.kept_answer, 0) << "no answer was read";
  EXPECT_EQ(edit.row(21).substr(0, 37), kCorrectnessQuestion);
}

TEST_F(EntryTest, YesOpensTheMenuAndNoTheLineEditor) {
  t.backend.type(repeated("\r", 14) + "ye");
  EXPECT_EQ(entry_run(), -1);
  EXPECT_EQ(t.run.handoff.kept_answer, 'Y');
  EXPECT_EQ(t.run.handoff.answer_key, 'E');

  TestRun no;
  // N goes straight into the line editor, whose first question finds no key, hence 255 instead of
  // a return.
  no.backend.type(repeated("\r", 14) + "n");
  EXPECT_EQ(no.status_of([&] { make_entry_run(no.run); }), 255);
  EXPECT_EQ(no.trimmed_row(1), "KAVORNv2.4 - Subject Edit Mode");
}

TEST(EntryRuns, NinthDeclinedAbortShowsTheShutdownMessage) {
  TempDir dir;
  std::filesystem::current_path(dir.path);
  std::string record(512, '\0');
  // Byte 47 is set to the length of the five-character directory name that follows it.
  record[47] = 5;
  record.replace(48, 5, "NEWS\\");
  write_file(dir.file("SFNODE.DAT"), record);
  setenv("SFPATH", dir.path.c_str(), 1);
  setenv("KAVORN_SYSOP", "Mara Quill", 1);
  TestRun t;
  t.run.console.screen.owned = false;
  t.backend.type("Topic\r" "first\r");
  for (int run = 1; run <= 9; ++run) t.backend.type(std::to_string(run) + "\x1B" "an");
  const int status = run_program(t.run);
  // The environment belongs to the whole test process, so both variables are removed before the
  // checks, or later tests would see them.
  unsetenv("SFPATH");
  unsetenv("KAVORN_SYSOP");
  EXPECT_EQ(status, 0);
  // No key may be left over: the ninth decline has to end the program by itself, without another
  // question.
  EXPECT_TRUE(t.backend.keys.empty());
  EXPECT_EQ(t.run.handoff.entry_runs, 9);
  EXPECT_EQ(t.run.newsletter.lines[0].str(), "first");
  EXPECT_EQ(t.run.newsletter.lines[1].str(), "123456789");
  EXPECT_EQ(t.trimmed_row(3), "\xFE Mara Quill Here Is A KAVORN Message To You:");
  EXPECT_EQ(t.trimmed_row(5), "\xFE You Seem Confused, Do You Want To Abort Or What?  I Don't Know!");
  EXPECT_EQ(t.trimmed_row(6), "\xFE So, I'm Shuting Down... Guess You Really Wanted To Quit!");
}

}  // namespace
