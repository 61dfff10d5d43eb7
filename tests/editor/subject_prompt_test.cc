/*
 * Checks the question for the newsletter's subject by queuing keys in a test backend and comparing
 * what is stored, drawn and sounded. Each test builds its own TestRun, calls ask_for_subject, and
 * then reads the newsletter, the backend's events and leftover keys, or the screens a ScreenLog
 * kept. Where no acceptable answer is queued the keys run out, status_of gives 255, and the last
 * screen is the prompt still waiting.
 */
#include "editor/subject_prompt.h"

#include <gtest/gtest.h>

#include "editor/editor_test_support.h"

namespace {

// The events of exactly one rejection, in order; an accepted subject must leave the list empty.
const std::vector<std::string> kRejection = {"tone 900", "wait 250", "tone off", "wait 2500"};

TEST(SubjectPrompt, StoresOneToThirtyCharactersPaddedAndRejectsTheRest) {
  struct Case {
    std::string typed;
    bool accepted;
    std::string stored;  // when accepted
  };
  const std::string thirty = "Thirty characters of topic!..";  // 29
  const Case cases[] = {
      {"", false, ""},
      {"a", true, "a" + spaces(29)},
      {" ", true, spaces(30)},
      {"  Spring News ", true, "  Spring News " + spaces(16)},
      {thirty + "X", true, thirty + "X"},
      {thirty + "XY", false, ""},
      {std::string(80, 'w'), false, ""},
  };
  for (const Case& c : cases) {
    TestRun t;
    t.backend.type(c.typed + "\r" + "Second try\r");
    ask_for_subject(t.run.console, t.run.newsletter);
    const std::string expected = c.accepted ? c.stored : "Second try" + spaces(20);
    EXPECT_EQ(t.run.newsletter.subject.str(), expected) << "typed: \"" << c.typed << '"';
    EXPECT_EQ(t.backend.events, c.accepted ? std::vector<std::string>{} : kRejection) << "typed: \"" << c.typed << '"';
    // "Second try" and its Enter are 11 keys: all still queued when the first answer was taken,
    // all used when the question came again.
    EXPECT_EQ(t.backend.keys.size(), c.accepted ? 11u : 0u) << "typed: \"" << c.typed << '"';
  }
}

TEST(SubjectPrompt, PromptAtRow16InItsColors) {
  TestRun t;
  hide_cursor(t.console());
  ScreenLog log;
  log.attach(t);
  EXPECT_EQ(t.status_of([&] { ask_for_subject(t.run.console, t.run.newsletter); }), 255);
  const Screen& s = log.waiting();
  EXPECT_EQ(row_on(s, 16), row_of({{2, "\xFE What Is Your Subject? "}}));
  EXPECT_EQ(s.at(2, 16).attribute, 0x0E);
  // The prompt's 24 characters start at column 2, so typing starts at 2 + 24 = 26.
  EXPECT_EQ(s.cursor_column, 26);
  EXPECT_EQ(s.cursor_row, 16);
  EXPECT_EQ(s.attribute, 0x0B) << "typing echoes in light cyan";
  EXPECT_TRUE(s.cursor_shown);
}

TEST(SubjectPrompt, RejectionShowsErrorThenBlanksRows16And17FromColumn2) {
  TestRun t;
  // Marks column 1 beforehand, so that a clear starting one column too early would show.
  for (int row : {16, 17}) t.run.console.screen.at(1, row) = Cell{'#', 0x0C};
  const std::string too_long(31, 'L');
  t.backend.type(too_long + "\r");
  ScreenLog log;
  log.attach(t);
  EXPECT_EQ(t.status_of([&] { ask_for_subject(t.run.console, t.run.newsletter); }), 255);

  ASSERT_GE(log.shots.size(), 4u);
  const Screen& pausing = log.shots[log.shots.size() - 3].second;  // the 2500 ms pause
  EXPECT_EQ(row_on(pausing, 16), "#\xFE What Is Your Subject? " + too_long + spaces(24));
  EXPECT_EQ(row_on(pausing, 17), "#\xFE ERROR \xFE" + spaces(70));
  EXPECT_EQ(pausing.at(2, 17).attribute, 0x0D);
  // 0x8D is the frame's 0x0D plus the blink bit 0x80; ERROR fills columns 4 to 8.
  EXPECT_EQ(pausing.at(4, 17).attribute, 0x8D) << "ERROR blinks in light magenta";
  EXPECT_EQ(pausing.at(8, 17).attribute, 0x8D);
  EXPECT_EQ(pausing.at(9, 17).attribute, 0x0D);

  const Screen& again = log.waiting();
  EXPECT_EQ(row_on(again, 16), "#\xFE What Is Your Subject? " + spaces(55));
  EXPECT_EQ(row_on(again, 17), "#" + spaces(79));
  EXPECT_EQ(again.at(1, 16), (Cell{'#', 0x0C})) << "column 1 is never written or cleared";
  EXPECT_EQ(again.at(1, 17), (Cell{'#', 0x0C}));
  EXPECT_EQ(t.backend.events, kRejection);
}

}  // namespace
