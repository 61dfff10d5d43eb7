/*
 * Runs the subject and line editor on queued keys, then checks the stored text, the logged beeps
 * and waits, and the screens shown on the way. The fixture fills the newsletter and attaches a
 * ScreenLog before edit() queues the keys, so that the log can tell which screen a given key was
 * read on. Tables of cases build a fresh TestRun and log per case, so that no line, event or kept
 * answer passes to the next one. Every run ends with status 255 because the keys run out, which
 * makes the last waiting screen the proof of where the keys led.
 */
#include "editor/line_editor.h"

#include <gtest/gtest.h>

#include "app/flow.h"
#include "editor/editor_test_support.h"

namespace {

// Blanks fill the subject to its full 30 characters (13 + 17), the form the editor also stores
// after a change, so comparisons with it must include the blanks.
const std::string kSubject = "Spring Picnic" + spaces(17);
// The event log of one rejection: a beep of 250, then a pause of 2500 once the tone is off.
// Comparing the whole list also shows that the run was rejected exactly once.
const std::vector<std::string> kRejection = {"tone 900", "wait 250", "tone off", "wait 2500"};
const std::string kLineQuestion = "Edit Which Line? (1-14) ";
const std::string kSubjectQuestion = "Do You Want To Change This? (Y/N)";

// The text must not be longer than 80 characters: the subtraction is unsigned and would wrap to a
// huge count.
std::string padded(std::string_view text) { return std::string(text) + spaces(80 - text.size()); }
std::string line_row(int n, std::string_view text) { return padded(line_number_box(n) + std::string(text)); }

struct EditorTest : ::testing::Test {
  TestRun t;
  ScreenLog log;
  void SetUp() override {
    t.run.newsletter.subject = BoundedText<30>(kSubject);
    // Each line names its own number, so a line drawn on the wrong row or taken from the wrong
    // index fails the comparison.
    for (int n = 1; n <= 14; ++n) set_line(n, "Line " + std::to_string(n) + " text");
    log.attach(t);
  }
  void set_line(int n, std::string_view text) { t.run.newsletter.lines[n - 1] = BoundedText<78>(text); }
  std::string line(int n) const { return t.run.newsletter.lines[n - 1].str(); }
  // Runs the editor on the queued keys; it ends only through the menu or when the keys run out.
  int edit(std::string_view keys) {
    // Keys are added to the queue before the run starts, since a read that finds none ends the
    // run. A status of 255 therefore means that the editor was still asking for input after the
    // last key.
    t.backend.type(keys);
    return t.status_of([&] { run_line_and_subject_editor(t.run); });
  }
  bool waits_at_subject_question() const { return row_on(log.waiting(), 6) == padded(kSubjectQuestion); }
  bool waits_at_line_question() const { return row_on(log.waiting(), 20) == padded(kLineQuestion); }
};

TEST_F(EditorTest, SubjectScreen) {
  EXPECT_EQ(edit(""), 255);
  const Screen& s = log.waiting();
  EXPECT_EQ(row_on(s, 1), padded("KAVORNv2.4 - Subject Edit Mode"));
  EXPECT_EQ(row_on(s, 2), padded(std::string(30, '\xC4')));
  EXPECT_EQ(row_on(s, 3), spaces(80));
  EXPECT_EQ(row_on(s, 4), padded("Current Subject Is: " + kSubject));
  EXPECT_EQ(row_on(s, 5), spaces(80));
  EXPECT_EQ(row_on(s, 6), padded(kSubjectQuestion));
  for (int row = 7; row <= 25; ++row) EXPECT_EQ(row_on(s, row), spaces(80)) << "row " << row;
  EXPECT_EQ(s.at(1, 1).attribute, 0x09);
  EXPECT_EQ(s.at(1, 2).attribute, 0x0F);
  EXPECT_EQ(s.at(1, 4).attribute, 0x0E);
  EXPECT_EQ(s.at(21, 4).attribute, 0x0B);
  EXPECT_EQ(s.at(1, 6).attribute, 0x0F);
  EXPECT_FALSE(s.cursor_shown);
  // The question is 33 characters long, so the cursor, though hidden, stands right behind it in
  // column 34.
  EXPECT_EQ(s.cursor_column, 34);
  EXPECT_EQ(s.cursor_row, 6);
}

TEST_F(EditorTest, LineScreenAndItsRefresh) {
  const std::string long5 = std::string(77, 'f') + "Z";   // 78: its last character spills to row 9
  const std::string long14 = std::string(77, 'g') + "Y";  // lands on row 18
  set_line(5, long5);
  set_line(14, long14);
  set_line(9, "");
  EXPECT_EQ(edit("n"), 255);
  const Screen& s = log.waiting();
  // The parts add up to a full row only with the blank-filled subject: 36 characters before it, 30
  // of subject and 14 after it.
  EXPECT_EQ(row_on(s, 1), "KAVORN - v2.4  (0 = Quit)  Subject: " + kSubject + "     Edit Mode");
  EXPECT_EQ(row_on(s, 2), std::string(79, '\xC4') + "\xBF");
  EXPECT_EQ(row_on(s, 3), spaces(79) + "\x1F");
  for (int n = 1; n <= 14; ++n) {
    std::string expected = n == 5 ? line_number_box(5) + long5.substr(0, 77)
                           : n == 14 ? line_number_box(14) + long14.substr(0, 77)
                                     : line_row(n, line(n));
    if (n == 6) expected[0] = 'Z';
    EXPECT_EQ(row_on(s, n + 3), expected) << "line " << n;
  }
  EXPECT_EQ(row_on(s, 18), padded("Y"));
  EXPECT_EQ(row_on(s, 19), spaces(80));
  EXPECT_EQ(row_on(s, 20), padded(kLineQuestion));
  EXPECT_EQ(row_on(s, 23), kRulerMarks);
  EXPECT_EQ(row_on(s, 24), kRulerNumbers);
  struct Color {
    int column, row;
    Attribute attribute;
  };
  for (const Color& c : {Color{1, 1, 0x09}, Color{14, 1, 0x0A}, Color{26, 1, 0x0F}, Color{66, 1, 0x0F},
                         Color{71, 1, 0x0D}, Color{80, 1, 0x0D}, Color{1, 2, 0x0E}, Color{80, 3, 0x0E},
                         Color{2, 4, 0x08}, Color{4, 4, 0x0B}, Color{1, 9, 0x0B}, Color{1, 23, 0x08},
                         Color{1, 24, 0x08}, Color{1, 20, 0x0A}})
    EXPECT_EQ(s.at(c.column, c.row).attribute, c.attribute) << "(" << c.column << "," << c.row << ")";
  EXPECT_TRUE(s.cursor_shown);
  EXPECT_EQ(s.cursor_column, 25);
  EXPECT_EQ(s.cursor_row, 20);
}

TEST_F(EditorTest, ReplacementInALine) {
  struct Case {
    std::string before, search, replacement;
    bool rejected;
    std::string after;
  };
  const std::string l77(77, 'q'), l78 = std::string(76, 'q') + "rs";
  // The replacement goes in place of the first match, or in front of the line if the search text
  // is empty or not found; case matters. A reply of exactly /D or /d replaces the whole line,
  // while "/D " with a blank is an ordinary search. The result may have 76 characters: "short"
  // with 71 in front passes, with 72 it makes 77 and is rejected. A rejected line keeps its old
  // text, except after /D, which leaves it empty.
  const Case cases[] = {
      {"hello", "", "Say ", false, "Say hello"},
      {"hello", "", "", false, "hello"},
      {"hello", "xyz", "Oh ", false, "Oh hello"},
      {"hi", "hi there", "Oh ", false, "Oh hi"},
      {"a cat and a cat", "cat", "dog", false, "a dog and a cat"},
      {"a cat", "Cat", "my ", false, "my a cat"},
      {"a cat", "a cat", "", false, ""},
      {"old text", "/D", "new text", false, "new text"},
      {"old text", "/d", "", false, ""},
      {"x/D y", "/D ", "+", false, "x+y"},
      {"old text", "/D", std::string(77, 'n'), true, ""},
      {"short", "", std::string(71, 'n'), false, std::string(71, 'n') + "short"},
      {"short", "", std::string(72, 'n'), true, "short"},  // 77
      {"short", "", std::string(77, 'n'), true, "short"},
      {l77, "", "", true, l77},
      {l77, "q", "", false, std::string(76, 'q')},
      {l78, "rs", "", false, std::string(76, 'q')},
      {l78, "s", "", true, l78},
      {l78, "q", "Q", true, l78},
  };
  for (const Case& c : cases) {
    TestRun fresh;
    ScreenLog shots;
    shots.attach(fresh);
    fresh.run.newsletter.subject = BoundedText<30>(kSubject);
    fresh.run.newsletter.lines[4] = BoundedText<78>(c.before);
    // A good replacement is followed by the correctness question, which needs the extra n to get
    // back to the subject question. A rejected one asks nothing, so an n there would be read by
    // the line question instead.
    fresh.backend.type("n5\r" + c.search + "\r" + c.replacement + "\r" + (c.rejected ? "" : "n"));
    const std::string what = "\"" + c.before + "\": \"" + c.search + "\" -> \"" + c.replacement + "\"";
    EXPECT_EQ(fresh.status_of([&] { run_line_and_subject_editor(fresh.run); }), 255) << what;
    EXPECT_EQ(fresh.run.newsletter.lines[4].str(), c.after) << what;
    if (c.rejected) {
      EXPECT_EQ(fresh.backend.events, kRejection) << what;
      EXPECT_EQ(row_on(shots.waiting(), 20), padded(kLineQuestion)) << what << ": no subject question after the error";
    } else {
      EXPECT_TRUE(fresh.backend.events.empty()) << what;
      EXPECT_EQ(row_on(shots.waiting(), 6), padded(kSubjectQuestion)) << what << ": N starts the editor again";
    }
  }
}

TEST_F(EditorTest, ReplacementScreens) {
  set_line(3, "teh cat");
  EXPECT_EQ(edit("n3\rteh\rthe\r"), 255);
  const Screen& search = log.at_key(8);  // the search text's first key
  EXPECT_EQ(row_on(search, 20), padded("Replace What: "));
  EXPECT_EQ(search.at(1, 20).attribute, 0x0C);
  EXPECT_EQ(search.attribute, 0x0F) << "the search text is typed in white";
  const Screen& with = log.at_key(4);  // the replacement's first key
  EXPECT_EQ(row_on(with, 20), padded("Replace What: teh"));
  EXPECT_EQ(row_on(with, 21), padded("With What: "));
  EXPECT_EQ(with.at(1, 21).attribute, 0x0D);
  EXPECT_EQ(with.cursor_row, 22);
  EXPECT_EQ(with.cursor_column, 1);
  EXPECT_EQ(with.attribute, 0x0B);
  const Screen& asked = log.waiting();
  EXPECT_EQ(row_on(asked, 6), line_row(3, "the cat")) << "the line refreshed";
  EXPECT_EQ(row_on(asked, 20), spaces(80));
  EXPECT_EQ(row_on(asked, 21), padded("Is This Information Correct? (Y/N) "));
  EXPECT_EQ(asked.at(1, 21).attribute, 0x0C);
  EXPECT_EQ(row_on(asked, 22), spaces(80));
  EXPECT_EQ(line(3), "the cat");
}

TEST_F(EditorTest, TooLongLineShowsTheErrorAndPutsTheLineBack) {
  set_line(2, std::string(70, 'w'));
  // Seven characters in front of 70 make 77, one more than a line may have after a replacement.
  EXPECT_EQ(edit("n2\r\r1234567\r"), 255);
  // Guards the indexes below, which count back from the end and would wrap on a shorter log.
  ASSERT_GE(log.shots.size(), 4u);
  // Counted from the end, the updates are the one of the Ctrl-Break, the read at the line
  // question, the long pause with the message, and the beep with ERROR alone.
  const Screen& beeping = log.shots[log.shots.size() - 4].second;
  const Screen& pausing = log.shots[log.shots.size() - 3].second;
  EXPECT_EQ(row_on(beeping, 20), padded("ERROR"));
  EXPECT_EQ(beeping.at(1, 20).attribute, 0x8C) << "blinking light red";
  EXPECT_EQ(row_on(beeping, 21), spaces(80)) << "the message comes after the beep";
  EXPECT_EQ(row_on(pausing, 21), padded("Edited Line Is Too Long!"));
  EXPECT_EQ(pausing.at(1, 21).attribute, 0x0F);
  EXPECT_EQ(line(2), std::string(70, 'w'));
  EXPECT_EQ(t.backend.events, kRejection);
  EXPECT_TRUE(waits_at_line_question());
}

TEST_F(EditorTest, LineQuestionReplies) {
  struct Case {
    std::string reply;
    int line;  // 0: the editor starts again
  };
  // Enters in front of the number are skipped, as are leading blanks, and a blank ends the number:
  // "  3 and more" is 3, but "3x" is no number. $E in either case means the last line. A number
  // outside 1 to 14, however long, starts the editor again. A reply of 0 is not in the table
  // because it asks the quit question.
  const Case cases[] = {
      {"7", 7}, {"$E", 14}, {"$e", 14}, {"  3 and more", 3}, {"\r\r9", 9}, {"+1", 1},
      {"15", 0}, {"-1", 0}, {"99999999999", 0}, {"3x", 0}, {"abc", 0}, {"$", 0},
  };
  for (const Case& c : cases) {
    TestRun fresh;
    ScreenLog shots;
    shots.attach(fresh);
    for (auto& l : fresh.run.newsletter.lines) l = BoundedText<78>("text");
    // After a restart the search keys fall on the subject question, which ignores them, and N goes on.
    fresh.backend.type("n" + c.reply + "\r" + "\rQ\r" + "n");
    EXPECT_EQ(fresh.status_of([&] { run_line_and_subject_editor(fresh.run); }), 255) << c.reply;
    for (int n = 1; n <= 14; ++n)
      EXPECT_EQ(fresh.run.newsletter.lines[n - 1].str(), n == c.line ? "Qtext" : "text") << c.reply << ", line " << n;
    // For a chosen line, the Enter, Q and Enter put a Q in front of it and the n declines the
    // result, which ends at the subject question on row 6. After a restart the same n answers the
    // subject question and ends at the line question on row 20.
    const int waiting_row = c.line == 0 ? 20 : 6;
    EXPECT_EQ(row_on(shots.waiting(), waiting_row), padded(c.line == 0 ? kLineQuestion : kSubjectQuestion)) << c.reply;
  }
}

TEST_F(EditorTest, EnterAloneAtTheLineQuestionMovesDownAndScrolls) {
  // Five Enters take the cursor from row 20 to row 25 and the sixth scrolls the screen, so the
  // question moves up to row 19 and the ruler from row 23 to row 22.
  EXPECT_EQ(edit("n" + repeated("\r", 6)), 255);
  const Screen& s = log.waiting();
  EXPECT_EQ(s.cursor_row, 25);
  EXPECT_EQ(s.cursor_column, 1);
  EXPECT_EQ(row_on(s, 19), padded(kLineQuestion)) << "scrolled up a row";
  EXPECT_EQ(row_on(s, 22), kRulerMarks);
}

TEST_F(EditorTest, SubjectChangedThenALineChosen) {
  set_line(4, "some text");
  EXPECT_EQ(edit("yNew Topic\r4\r" "n4\rsome\rother\r"), 255);
  EXPECT_EQ(t.run.newsletter.subject.str(), "New Topic" + spaces(21));
  const Screen& again = log.at_key(14);  // the "n" after the first choice of line 4
  EXPECT_EQ(row_on(again, 4), padded("Current Subject Is: New Topic" + spaces(21)));
  EXPECT_EQ(row_on(again, 6), padded(kSubjectQuestion));
  EXPECT_EQ(line(4), "other text");
  EXPECT_EQ(row_on(log.waiting(), 21), padded("Is This Information Correct? (Y/N) "));
}

TEST_F(EditorTest, ChangePromptAcceptsOneToThirtyCharacters) {
  struct Case {
    std::string reply;
    bool accepted;
  };
  const Case cases[] = {
      {"x", true}, {"   ", true}, {std::string(30, 's'), true}, {"", false}, {std::string(31, 's'), false},
  };
  for (const Case& c : cases) {
    TestRun fresh;
    ScreenLog shots;
    shots.attach(fresh);
    fresh.run.newsletter.subject = BoundedText<30>(kSubject);
    // The y opens the change prompt. An accepted reply goes straight on to the line question,
    // while a rejected one draws the subject screen again and returns to the prompt without a
    // second y.
    fresh.backend.type("y" + c.reply + "\r");
    EXPECT_EQ(fresh.status_of([&] { run_line_and_subject_editor(fresh.run); }), 255) << '"' << c.reply << '"';
    const Screen& s = shots.waiting();
    if (c.accepted) {
      EXPECT_EQ(fresh.run.newsletter.subject.str(), c.reply + spaces(30 - c.reply.size())) << '"' << c.reply << '"';
      EXPECT_EQ(row_on(s, 20), padded(kLineQuestion)) << '"' << c.reply << '"';
      EXPECT_TRUE(fresh.backend.events.empty());
      continue;
    }
    EXPECT_EQ(fresh.run.newsletter.subject.str(), kSubject) << '"' << c.reply << '"';
    EXPECT_EQ(fresh.backend.events, kRejection) << '"' << c.reply << '"';
    // Third from the end is the screen of the long pause, ahead of the prompt's read and the
    // Ctrl-Break's update.
    const Screen& pausing = shots.shots[shots.shots.size() - 3].second;
    EXPECT_EQ(row_on(pausing, 6), padded("Change Subject To:  " + c.reply));
    EXPECT_EQ(row_on(pausing, 8), padded("\xFE ERROR \xFE"));
    EXPECT_EQ(pausing.at(1, 8).attribute, 0x0D);
    EXPECT_EQ(pausing.at(3, 8).attribute, 0x8D);
    // The subject screen again and, without a key, the change prompt.
    EXPECT_EQ(row_on(s, 4), padded("Current Subject Is: " + kSubject));
    EXPECT_EQ(row_on(s, 6), padded("Change Subject To:  "));
    EXPECT_EQ(row_on(s, 8), spaces(80));
    EXPECT_EQ(s.at(1, 6).attribute, 0x0F);
    EXPECT_EQ(s.attribute, 0x0D) << "the reply is typed in light magenta";
    EXPECT_TRUE(s.cursor_shown);
  }
}

TEST_F(EditorTest, QuitQuestion) {
  // The 0 asks the quit question, the x is ignored there, and the n is read with one key left, on
  // the same question.
  EXPECT_EQ(edit("n0\rxn"), 255);
  EXPECT_EQ(row_on(log.at_key(1), 21), padded("Quit The Editor - Are You Sure? (Y/N) "));
  EXPECT_EQ(log.at_key(1).at(1, 21).attribute, 0x0A);
  EXPECT_TRUE(waits_at_subject_question()) << "N starts the editor again";
  EXPECT_EQ(t.run.handoff.kept_answer, 'N');

  // ESC counts as yes here. Both answers lead to the menu, where the e is the last key read.
  for (const char* yes : {"y", "\x1B"}) {
    TestRun fresh;
    ScreenLog shots;
    shots.attach(fresh);
    fresh.backend.type(std::string("n0\r") + yes + "e");
    EXPECT_EQ(fresh.status_of([&] { run_line_and_subject_editor(fresh.run); }), 255);
    EXPECT_EQ(row_on(shots.at_key(1), 1), "\xC9" + std::string(60, '\xCD') + "\xBB" + spaces(18)) << "the main menu";
    EXPECT_EQ(row_on(shots.waiting(), 6), padded(kSubjectQuestion)) << "Edit starts the editor again";
  }
}

TEST_F(EditorTest, EscAtTheSubjectQuestionThenEditThenATooLongLine) {
  set_line(6, std::string(77, 'k'));
  EXPECT_EQ(edit("\x1B" "e6\r\r\r"), 255);
  EXPECT_EQ(row_on(log.at_key(5), 1), "\xC9" + std::string(60, '\xCD') + "\xBB" + spaces(18)) << "the main menu";
  EXPECT_EQ(row_on(log.at_key(4), 20), padded(kLineQuestion)) << "Edit goes on with the lines";
  EXPECT_EQ(row_on(log.waiting(), 1), "\xC9" + std::string(60, '\xCD') + "\xBB" + spaces(18))
      << "the kept ESC leads to the menu again";
  EXPECT_EQ(line(6), std::string(77, 'k'));
}

TEST_F(EditorTest, CorrectnessQuestionLeadsToTheMenuOrStartsAgain) {
  for (const char* answer : {"y", "\x1B"}) {
    TestRun fresh;
    ScreenLog shots;
    shots.attach(fresh);
    fresh.backend.type(std::string("n1\r\r>\r") + "x" + answer + "e");
    EXPECT_EQ(fresh.status_of([&] { run_line_and_subject_editor(fresh.run); }), 255);
    EXPECT_EQ(fresh.run.handoff.answer_key, 'E');
    EXPECT_EQ(row_on(shots.at_key(1), 1), "\xC9" + std::string(60, '\xCD') + "\xBB" + spaces(18)) << "the main menu";
    EXPECT_EQ(row_on(shots.waiting(), 6), padded(kSubjectQuestion));
    EXPECT_EQ(fresh.run.newsletter.lines[0].str(), ">");
  }
}

TEST_F(EditorTest, RestartsDoNotNest) {
  std::string keys;
  // 99 is out of range, so each round restarts the editor. If a restart were a nested call, the
  // stack would grow by twenty thousand levels.
  for (int i = 0; i < 20000; ++i) keys += "n99\r";
  t.backend.on_update = nullptr;  // twenty thousand screens are not worth keeping
  EXPECT_EQ(edit(keys), 255);
  // With no log to ask, the check reads the final screen, where the ^C of the Ctrl-Break stands
  // behind the question.
  EXPECT_EQ(t.row(6), padded(kSubjectQuestion + "^C"));
}

}  // namespace
