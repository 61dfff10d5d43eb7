// Text and keys at every kind of input: a character that arrives as text (typed
// as its glyph, or pasted) is stored and shown as a character and never acts as a
// key; a control key typed as such keeps its meaning; Ctrl-Z never reaches the
// newsletter; a paste is no answer to a one-key question. The keys go through the
// real key decoder as the terminal's bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/flow.h"
#include "app/startup.h"
#include "bulletin/preview.h"
#include "editor/editor_test_support.h"
#include "editor/line_editor.h"
#include "editor/line_entry.h"
#include "editor/subject_prompt.h"

namespace {

std::string pasted(std::string_view text) { return "\x1b[200~" + std::string(text) + "\x1b[201~"; }

// The four places where the sysop types text, each given the terminal's bytes and then a typed
// Enter; what the place stored, and the row and column where its echo was shown.
struct Stored {
  std::string text;
  std::string shown;
};

Stored at_line_entry(std::string_view bytes) {
  TestRun t;
  clear_screen(t.console());
  t.backend.send(bytes);
  t.backend.type("\r");
  t.status_of([&] { make_entry_run(t.run); });
  const std::string text = t.run.newsletter.lines[0].str();
  return {text, t.row(4).substr(3, text.size())};
}

Stored at_subject_prompt(std::string_view bytes) {
  TestRun t;
  clear_screen(t.console());
  t.backend.send(bytes);
  t.backend.type("\r");
  t.status_of([&] { ask_for_subject(t.run.console, t.run.newsletter); });
  std::string text = t.run.newsletter.subject.str();
  text.erase(text.find_last_not_of(' ') + 1);
  return {text, t.row(16).substr(25, text.size())};
}

// The subject editor's reply to "Change Subject To:  ", typed after Y at its question.
Stored at_subject_reply(std::string_view bytes) {
  TestRun t;
  t.run.newsletter.subject = BoundedText<30>(std::string(30, 'S'));
  ScreenLog log;
  log.attach(t);
  t.backend.type("y");
  t.backend.send(bytes);
  t.backend.type("\r");
  t.status_of([&] { run_line_and_subject_editor(t.run); });
  std::string text = t.run.newsletter.subject.str();
  text.erase(text.find_last_not_of(' ') + 1);
  // Before the Enter: the reply's echo on row 6, after the prompt's 20 columns.
  return {text, row_on(log.at_key(1), 6).substr(20, text.size())};
}

// The line editor's replacement for line 1 (empty before), typed after an empty search text.
Stored at_replacement_reply(std::string_view bytes) {
  TestRun t;
  t.backend.type("n1\r\r");
  t.backend.send(bytes);
  t.backend.type("\r");
  t.status_of([&] { run_line_and_subject_editor(t.run); });
  const std::string text = t.run.newsletter.lines[0].str();
  return {text, t.row(4).substr(3, text.size())};
}

TEST(TypedAndPasted, WhatEachInputStoresAndShows) {
  struct Case {
    const char* what;
    std::string bytes;        // what the terminal sends, before a typed Enter
    std::string line_input;   // stored by the subject prompt and the editor's replies
    std::string line_entry;   // stored in line 1 by the line-entry editor
  };
  const Case cases[] = {
      {"letters typed", "ab", "ab", "ab"},
      {"letters pasted", pasted("ab"), "ab", "ab"},
      {"glyphs typed are text", "☺‼¶▼⌂", "\x01\x13\x14\x1F\x7F", "\x01\x13\x14\x1F\x7F"},
      {"glyphs pasted are text", pasted("♥ ♦"), "\x03 \x04", "\x03 \x04"},
      {"glyphs that would act are dropped", "a•◘◙♪→←b", "ab", "ab"},
      {"see ← here, pasted", pasted("see ← here"), "see  here", "see  here"},
      {"Ctrl-A typed erases a line; the editor stores it", "ab\x01", "", "ab\x01"},
      {"☺ typed is a character", "ab☺", "ab\x01", "ab\x01"},
      {"Ctrl-S typed rubs out; the editor stores it", "ab\x13", "a", "ab\x13"},
      {"‼ typed is a character", "ab‼", "ab\x13", "ab\x13"},
      {"Backspace typed rubs out", "ab\x7f", "a", "a"},
      {"Ctrl-D typed brings back nothing here; the editor stores it", "ab\x04", "ab", "ab\x04"},
      {"Ctrl-Z typed is ignored everywhere", "a\x1a" "b", "ab", "ab"},
      {"pasted control bytes are dropped", pasted("a\x01\x13\x08\x1a\x7f" "b"), "ab", "ab"},
      {"pasted ANSI art leaves no codes behind", pasted("\x1b[1;31mred\x1b[0m"), "red", "red"},
      {"a pasted tab is a blank", pasted("a\tb"), "a b", "a b"},
      {"an arrow key typed", "a\x1b[Ab", "ab", std::string("a\0Hb", 4)},
      {"an OSC string typed", "A\x1b]2;PWNED\x07Z", "AZ", "AZ"},
      {"code page 437 letters", "é╔", "\x82\xC9", "\x82\xC9"},
  };
  for (const Case& c : cases) {
    const Stored entry = at_line_entry(c.bytes);
    EXPECT_EQ(entry.text, c.line_entry) << c.what << ": line-entry editor";
    EXPECT_EQ(entry.shown, c.line_entry) << c.what << ": line-entry editor's finished line";
    const Stored replies[] = {at_subject_prompt(c.bytes), at_subject_reply(c.bytes), at_replacement_reply(c.bytes)};
    const char* names[] = {"subject prompt", "subject reply", "replacement"};
    for (int i = 0; i < 3; ++i) {
      if (c.line_input.empty() && i != 2) continue;  // an empty subject is rejected
      EXPECT_EQ(replies[i].text, c.line_input) << c.what << ": " << names[i];
      EXPECT_EQ(replies[i].shown, c.line_input) << c.what << ": " << names[i] << "'s echo";
    }
  }
}

TEST(TypedAndPasted, APastedLineBreakIsOneEnter) {
  TestRun t;
  clear_screen(t.console());
  t.backend.send(pasted("one\r\ntwo\nthree\rfour"));
  t.status_of([&] { make_entry_run(t.run); });
  EXPECT_EQ(t.run.newsletter.lines[0].str(), "one");
  EXPECT_EQ(t.run.newsletter.lines[1].str(), "two");
  EXPECT_EQ(t.run.newsletter.lines[2].str(), "three");
  EXPECT_EQ(t.run.handoff.line_number, 4) << "four is the word in progress on line 4";

  TestRun s;
  clear_screen(s.console());
  s.backend.send(pasted("Spring News\r\n"));
  EXPECT_EQ(s.status_of([&] { ask_for_subject(s.run.console, s.run.newsletter); }), -1);
  EXPECT_EQ(s.run.newsletter.subject.str(), "Spring News" + spaces(19));
}

TEST(TypedAndPasted, CtrlZInTheEditorLeavesNoTrace) {
  TestRun t;
  clear_screen(t.console());
  ScreenLog log;
  log.attach(t);
  t.backend.type("ab\x1a");
  t.status_of([&] { make_entry_run(t.run); });
  const Screen& s = log.waiting();
  EXPECT_EQ(row_on(s, 22), "ab" + spaces(78)) << "no echo";
  EXPECT_EQ(row_on(s, 1).substr(49, 8), "Char# 3 ") << "the counter unchanged";
  EXPECT_EQ(s.cursor_column, 3);
}

// At a question that takes one key, a paste is no answer: only a typed key is.
TEST(TypedAndPasted, APasteAnswersNoQuestion) {
  {
    TestRun t;
    clear_screen(t.console());
    t.backend.type(std::string(14, '\r'));
    t.backend.send(pasted("Y\rA\r\x1b"));
    t.backend.type("\x1b");
    EXPECT_EQ(t.status_of([&] { make_entry_run(t.run); }), -1);
    EXPECT_EQ(t.run.handoff.kept_answer, kEscKey) << "the correctness question took the typed ESC";
  }
  {
    TestRun t;
    t.backend.send(pasted("y"));
    t.backend.type("n");
    t.backend.send(pasted("0\r"));
    EXPECT_EQ(t.status_of([&] { run_line_and_subject_editor(t.run); }), 255);
    EXPECT_EQ(t.run.handoff.kept_answer, 'N') << "the subject question took the typed N";
    EXPECT_EQ(t.row(21).substr(0, 38), "Quit The Editor - Are You Sure? (Y/N) ") << "a line reply may be pasted";
  }
  {
    TestRun t;
    t.backend.send(pasted("x"));
    t.backend.type("q");
    EXPECT_EQ(t.status_of([&] { show_bulletin_preview(t.run.console, t.run.setup, t.run.newsletter); }), -1);
    EXPECT_TRUE(t.backend.keys.empty()) << "the preview closed on the typed key, not the pasted one";
  }
}

// Keys arrive in the terminal's character set: in a Latin-1 locale é is the byte 0xE9, which code
// page 437 holds as 0x82 (the table as start-up builds it from the locale, here only what the test needs).
TEST(TypedAndPasted, TypingEAcuteInALatin1LocaleStores0x82) {
  KeyCharset latin1;
  latin1.charset = TerminalCharset::kLocale;
  latin1.high_bytes.fill(-1);
  latin1.high_bytes[0xE9 - 0x80] = 0x82;
  TestRun t;
  clear_screen(t.console());
  t.backend.terminal.charset = latin1;
  t.backend.send("Caf\xe9\r");
  t.backend.send("caf\xe9 \xe8t\xe9\r");
  t.status_of([&] { ask_for_subject(t.run.console, t.run.newsletter); });
  EXPECT_EQ(t.run.newsletter.subject.str(), "Caf\x82" + spaces(26));
  clear_screen(t.console());
  t.status_of([&] { make_entry_run(t.run); });
  EXPECT_EQ(t.run.newsletter.lines[0].str(), "caf\x82 t\x82") << "è, which code page 437 lacks here, is dropped";
  EXPECT_EQ(t.row(4).substr(3, 7), "caf\x82 t\x82");
}

// A BBS in a fresh directory whose bulletins go to NEWS/.
struct HistoryTest : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    make_bbs_with_news(dir);
  }
  // One whole run that types the subject and line 1 (as the terminal's bytes) and appends.
  int append(std::string_view subject, std::string_view line_1) {
    TestRun t;
    t.backend.type(std::string(subject) + "\r");
    t.backend.send(line_1);
    t.backend.type(std::string(14, '\r') + "YA");
    return run_program(t.run);
  }
};

TEST_F(HistoryTest, CtrlZInANewsletterNeverCutsOffTheOlderOnes) {
  ASSERT_EQ(append("Oldest", "first news"), 0);
  ASSERT_EQ(append("Middle", "ab\x1a" "cd→ef"), 0);
  ASSERT_EQ(append("Newest", "latest news"), 0);
  const std::string bulletin = read_file(dir.file("NEWS/ZAZOVURO.BBS"));
  EXPECT_EQ(bulletin.find('\x1a'), std::string::npos) << printable(bulletin);
  for (const char* text : {"latest news", "abcdef", "first news", "Oldest", "Middle", "Newest"})
    EXPECT_NE(bulletin.find(text), std::string::npos) << text << " is missing: " << printable(bulletin);
  EXPECT_LT(bulletin.find("Middle"), bulletin.find("Oldest")) << "the newest first";
  const std::string color = read_file(dir.file("NEWS/ZAZOVURO.CLR"));
  EXPECT_NE(color.find("first news"), std::string::npos) << "the color bulletin keeps the oldest too";
}

}  // namespace
