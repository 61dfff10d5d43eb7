// Reading newsletters back: the newsletter text file against its writer, and the
// newest newsletter at the top of a bulletin pair against the bulletin writers.
#include "bulletin/newsletter_reader.h"

#include <gtest/gtest.h>

#include "bulletin/color_bulletin.h"
#include "bulletin/expected_bulletins.h"
#include "bulletin/plain_bulletin.h"
#include "support/test_run.h"

namespace {

std::string line_of(std::size_t n, char c) { return std::string(n, c); }

// The subject and the lines as they would be stored.
Newsletter newsletter_of(const std::string& subject, std::initializer_list<std::string> lines) {
  // Only the subject is padded; the lines keep their own length, trailing blanks included. Callers
  // pass at most 14 lines, and those not given stay empty.
  Newsletter n;
  n.subject = BoundedText<30>(padded(subject));
  std::size_t i = 0;
  for (const std::string& line : lines) n.lines[i++] = BoundedText<78>(line);
  return n;
}

std::string file_text(const Newsletter& n) {
  std::string out;
  append_newsletter_file_text(out, n);
  return out;
}

TEST(NewsletterFile, HoldsTheSubjectAndFourteenLinesAsGlyphs) {
  // The second line needs its length of 5 spelled out, because it holds a 0x00 that would
  // otherwise end the string before the 0xFF.
  const Newsletter n = newsletter_of("News", {"caf\x82 \xCD\xCD  ", std::string("\x07\x0A\x01\x00\xFF", 5)});
  const std::string expected = padded("News") + "\n" + "café ══  \n" + std::string("•◙☺\0\u00a0\n", 13) +
                               std::string(12, '\n');
  EXPECT_EQ(file_text(n), expected) << printable(file_text(n));
}

TEST(NewsletterFile, EveryByteATypedLineCanHoldReadsBackAsItself) {
  std::string all;
  // Leaves out Backspace, Enter, Ctrl-Z and ESC. The other 252 bytes fill three lines of 78 and a
  // fourth of 18.
  for (int b = 0; b < 256; ++b)
    if (b != 0x08 && b != 0x0D && b != 0x1A && b != 0x1B) all.push_back(static_cast<char>(b));
  Newsletter n = newsletter_of("Every byte", {});
  for (std::size_t i = 0; i * 78 < all.size(); ++i) n.lines[i] = BoundedText<78>(all.substr(i * 78, 78));
  Newsletter back;
  ASSERT_FALSE(read_newsletter_file(file_text(n), back));
  EXPECT_EQ(back.subject.view(), n.subject.view());
  for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(back.lines[i].view(), n.lines[i].view()) << "line " << i + 1;
}

struct FileCase {
  const char* name;
  std::string text;
  int problem_line;  // 0: read
  std::string problem;
  std::string subject;  // as stored, when read
  std::string line1, line14;
};

TEST(NewsletterFile, ReadsWhatATypedNewsletterHoldsAndSaysWhereTheRestIsWrong) {
  // Fifteen lines in all: the subject and the 14 text lines, the most a file may hold. "Full\n" is
  // 5 bytes, so substr(5) further down gives the text lines without the subject.
  std::string fifteen = "Full\n";
  for (int n = 1; n <= 14; ++n) fifteen += "line " + std::to_string(n) + "\n";
  const FileCase cases[] = {
      {"a full newsletter", fifteen, 0, "", padded("Full"), "line 1", "line 14"},
      {"three lines", "Short\na\nb\n", 0, "", padded("Short"), "a", ""},
      {"empty lines at the end are not counted", fifteen + "\n\n\n", 0, "", padded("Full"), "line 1", "line 14"},
      {"CR LF line ends", "Dos\r\nfirst\r\n", 0, "", padded("Dos"), "first", ""},
      {"no line end at the end", "Last\nfirst", 0, "", padded("Last"), "first", ""},
      {"a 30-character subject", line_of(30, 's') + "\n", 0, "", line_of(30, 's'), "", ""},
      {"a 78-character line", "S\n" + line_of(78, 'x'), 0, "", padded("S"), line_of(78, 'x'), ""},
      {"code page 437 glyphs", "╔═╗ ☺\n░▒▓ ¢ ♫ ⌂\n", 0, "", padded("\xC9\xCD\xBB \x01"), "\xB0\xB1\xB2 \x9B \x0E \x7F", ""},
      {"the glyphs for Ctrl-G, Ctrl-J and 0x00", std::string("S\n•◙\0x", 10), 0, "", padded("S"),
       std::string("\x07\x0A\0x", 4), ""},
      {"16 lines", fifteen + "one more\n", 16, "more than 14 lines follow the subject", "", "", ""},
      {"a 31-character subject", line_of(31, 's') + "\n", 1, "the subject has 31 characters, at most 30 fit", "",
       "", ""},
      {"a 79-character line", "S\n\n" + line_of(79, 'x'), 3, "the line has 79 characters, at most 78 fit", "", "",
       ""},
      {"an empty file", "", 1, "the subject is empty", "", "", ""},
      {"an empty subject", "\nline\n", 1, "the subject is empty", "", "", ""},
      {"invalid UTF-8", "S\nok\nbad \xC3(\n", 3, "invalid UTF-8", "", "", ""},
      {"an overlong UTF-8 form", "S\n\xC0\xAF\n", 2, "invalid UTF-8", "", "", ""},
      {"a character code page 437 lacks", "S\n€\n", 2, "a character a newsletter can't hold: U+20AC", "", "", ""},
      {"the glyph of Enter", "S\n♪\n", 2, "a character a newsletter can't hold: U+266A", "", "", ""},
      {"the glyph of Ctrl-Z", "S\n→\n", 2, "a character a newsletter can't hold: U+2192", "", "", ""},
      {"the glyph of ESC", "← S\n", 1, "a character a newsletter can't hold: U+2190", "", "", ""},
      {"the glyph of Backspace", "S\n◘\n", 2, "a character a newsletter can't hold: U+25D8", "", "", ""},
      {"a CR alone inside a line", "S\na\rb\n", 2, "a character a newsletter can't hold: U+000D", "", "", ""},
      {"a raw Ctrl-Z", "S\na\x1A\n", 2, "a character a newsletter can't hold: U+001A", "", "", ""},
      {"a leading byte-order mark", "\xEF\xBB\xBFMarked\nfirst\n", 0, "", padded("Marked"), "first", ""},
      {"a byte-order mark inside", "S\n\xEF\xBB\xBF\n", 2, "a character a newsletter can't hold: U+FEFF", "", "", ""},
      {"a bad line before a 16th", "S\n\xFF\n" + fifteen.substr(5) + "one more\n", 2, "invalid UTF-8", "", "", ""},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The old content serves both outcomes. After a bad file the subject must still be
    // "untouched"; after a good one "kept" must be gone, even where the file has no text lines, as
    // in the case of the 30-character subject.
    Newsletter n = newsletter_of("untouched", {"kept"});
    const std::optional<ReadProblem> problem = read_newsletter_file(c.text, n);
    if (c.problem_line != 0) {
      ASSERT_TRUE(problem);
      EXPECT_EQ(problem->line, c.problem_line);
      EXPECT_EQ(problem->what, c.problem);
      EXPECT_EQ(n.subject.view(), padded("untouched")) << "nothing is stored from a bad file";
      continue;
    }
    // Reading the optional in the message is fine: gtest evaluates the streamed text only when the
    // assertion fails, and then there is a problem to print.
    ASSERT_FALSE(problem) << problem->line << ": " << problem->what;
    EXPECT_EQ(n.subject.view(), c.subject) << printable(n.subject.str());
    EXPECT_EQ(n.lines[0].view(), c.line1) << printable(n.lines[0].str());
    EXPECT_EQ(n.lines[13].view(), c.line14);
  }
}

TEST(NewsletterFile, ItsFirstBytesShowWhenTheRestCanNoLongerMakeItANewsletterFile) {
  std::string fifteen = "Full\n";
  for (int n = 1; n <= 14; ++n) fifteen += "line " + std::to_string(n) + "\n";
  const struct {
    const char* name;
    std::string start;
    int problem_line;  // 0: it can still be one
    std::string problem;
  } cases[] = {
      {"nothing yet", "", 0, ""},
      {"a subject being read", "Subj", 0, ""},
      {"a subject of 30 so far", line_of(30, 's'), 0, ""},
      {"a subject past 30", line_of(4096, '\0'), 1, "the subject has at least 4096 characters, at most 30 fit"},
      {"a line past 78", "S\n" + line_of(79, 'x'), 2, "the line has at least 79 characters, at most 78 fit"},
      {"an empty subject", "\n", 1, "the subject is empty"},
      {"empty lines alone", "\n\n\n\n", 1, "the subject is empty"},
      {"fifteen lines and empty ones", fifteen + "\n\r\n\n", 0, ""},
      {"fifteen lines and a CR that may end an empty one", fifteen + "\r", 0, ""},
      {"a sixteenth line begun", fifteen + "\nx", 16, "more than 14 lines follow the subject"},
      {"a character half read", "S\nab\xE2\x95", 0, ""},
      {"a character that can't be", "S\nab\xE2(", 2, "invalid UTF-8"},
      {"a CR that may start a line end", "S\na\r", 0, ""},
      {"a CR alone", "S\na\rb", 2, "a character a newsletter can't hold: U+000D"},
      {"a glyph that acts", "S\n\xE2\x86\x92", 2, "a character a newsletter can't hold: U+2192"},
      {"a byte-order mark first", "\xEF\xBB\xBF", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ReadProblem> problem = newsletter_file_start_problem(c.start);
    if (c.problem_line == 0) {
      EXPECT_FALSE(problem) << problem->line << ": " << problem->what;
      continue;
    }
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->line, c.problem_line);
    EXPECT_EQ(problem->what, c.problem);
  }
}

// A pair as the writers make it, for a newsletter with trailing blanks and odd bytes.
struct WrittenPair : ::testing::Test {
  TestRun t;
  std::string plain, color;
  void SetUp() override {
    BulletinInput in{"Lantern", "Board news", "Mara", "12-24-26", {}};
    in.lines[0] = "First line  ";
    // The 14 characters written out and the literal's closing zero byte make 15, so this line ends
    // in 0x00. Its lone LF must not be taken for a line end.
    in.lines[2] = std::string("bell\x07 lf\x0A end\xDB", 15);
    in.lines[13] = line_of(78, 'z');
    fill_run(t.run, in);
    // Text after the 24 lines stands for the older newsletters that follow in a bulletin; the
    // reader has to stop before it.
    plain = plain_bulletin_text(t.run.setup, t.run.newsletter) + "  Older newsletter\r\n";
    color = color_bulletin_text(t.run.setup, t.run.newsletter);
  }
};

TEST_F(WrittenPair, TheNewestNewsletterReadsBackFromThePlainBulletin) {
  NewestNewsletter newest;
  ASSERT_FALSE(read_newest_newsletter(plain, newest));
  EXPECT_EQ(newest.newsletter.subject.view(), t.run.newsletter.subject.view());
  for (std::size_t i = 0; i < 14; ++i)
    EXPECT_EQ(newest.newsletter.lines[i].view(), t.run.newsletter.lines[i].view()) << "line " << i + 1;
  EXPECT_EQ(newest.date_stamp.view(), "12-24-26");
  EXPECT_FALSE(check_newest_color_newsletter(color));
}

TEST(NewestNewsletter, EveryByteATypedNewsletterHoldsReadsBackFromThePair) {
  std::string all;
  // The bytes are chosen by newsletter_may_hold itself, so the count of 252 below is what pins
  // down that exactly four are refused.
  for (int b = 0; b < 256; ++b)
    if (newsletter_may_hold(static_cast<unsigned char>(b))) all.push_back(static_cast<char>(b));
  ASSERT_EQ(all.size(), 252u) << "all but Backspace, Enter, Ctrl-Z and ESC";
  BulletinInput in{"Lantern", std::string("\x07\x0A\x00\x01 bell, line feed", 20), "Mara", "01-02-27", {}};
  for (std::size_t i = 0; i * 78 < all.size(); ++i) in.lines[i] = all.substr(i * 78, 78);
  in.lines[13] = std::string("\x0A\x0A\x07", 3);  // a line of Ctrl-J and Ctrl-G alone
  TestRun t;
  fill_run(t.run, in);
  NewestNewsletter newest;
  const std::optional<ReadProblem> problem = read_newest_newsletter(plain_bulletin_text(t.run.setup, t.run.newsletter), newest);
  ASSERT_FALSE(problem) << problem->line << ": " << problem->what;
  EXPECT_EQ(newest.newsletter.subject.view(), t.run.newsletter.subject.view());
  for (std::size_t i = 0; i < 14; ++i)
    EXPECT_EQ(newest.newsletter.lines[i].view(), t.run.newsletter.lines[i].view()) << "line " << i + 1;
  const std::optional<ReadProblem> color = check_newest_color_newsletter(color_bulletin_text(t.run.setup, t.run.newsletter));
  EXPECT_FALSE(color) << color->line << ": " << color->what;
}

TEST_F(WrittenPair, CrOnlyLineEndsReadAsAppendCopiesThem) {
  std::string cr_only;
  // Drops an LF only when a CR stands right before it. The LF inside lines[2] follows an "f" and
  // stays, so the reader must end lines at the CR alone.
  for (std::size_t i = 0; i < plain.size(); ++i)
    if (!(plain[i] == '\n' && i > 0 && plain[i - 1] == '\r')) cr_only.push_back(plain[i]);
  NewestNewsletter newest;
  ASSERT_FALSE(read_newest_newsletter(cr_only, newest));
  EXPECT_EQ(newest.newsletter.lines[2].view(), t.run.newsletter.lines[2].view()) << "the LF alone stays in its line";
}

struct DamageCase {
  const char* name;
  bool in_color;
  std::string from, to;  // the first `from` in the bulletin becomes `to`
  int line;
  std::string what;
};

TEST_F(WrittenPair, ABulletinThatIsNoNewsletterOrIsDamagedIsRefusedWithItsLine) {
  const std::string not_written = " of a newsletter written by kavorn";
  // Where a forbidden byte is the point, some changes keep the width, such as "Board\x08news" for
  // "Board news" or 77 letters and an ESC for 78, so that only the byte can be at fault. The
  // shortened subject shows that the blanks up to 30 columns are part of the layout. The date must
  // have two digits in each part and be a possible one: month 13 is refused. In the last case a
  // single blank fewer turns the color footer's 14 into the plain one's 13.
  const DamageCase cases[] = {
      {"a 0x1A in a text line", false, "First line", "First\x1Aline", 8,
       "an end-of-file mark (0x1A) inside the newsletter"},
      {"a footer changed", false, "Posted With", "Posted with", 23, "not the footer" + not_written},
      {"the subject line cut short", false, "Board news                    \r", "Board news\r", 5,
       "not the subject line" + not_written},
      {"a text line too long", false, line_of(78, 'z'), line_of(79, 'z'), 21,
       "not a text line (two spaces and at most 78 characters)" + not_written},
      {"the closing byte missing", false, "\x10\r\n", "\r\n", 24, "not the closing byte" + not_written},
      {"the color bulletin's frame broken", true, "\xC8\xCD", "\xC8-", 4,
       "not the bottom of the header box" + not_written},
      {"a terminal string in a text line", false, "First line", "First \x1B]0;PWNED\x07\x1B[2J", 8,
       "a byte a newsletter can't hold: 0x1B"},
      {"a Backspace in the subject", false, "Board news", "Board\x08news", 5, "a byte a newsletter can't hold: 0x08"},
      {"an ESC in the last text line", false, line_of(78, 'z'), line_of(77, 'z') + "\x1B", 21,
       "a byte a newsletter can't hold: 0x1B"},
      {"a date with a four-digit year", false, "Date: 12-24-26", "Date: 12-24-2026", 6,
       "not the sysop and date line" + not_written},
      {"a date of two characters", false, "Date: 12-24-26", "Date: 12", 6, "not the sysop and date line" + not_written},
      {"a date that is no date", false, "Date: 12-24-26", "Date: 13-24-26", 6,
       "not the sysop and date line" + not_written},
      {"a date with a letter", false, "Date: 12-24-26", "Date: 12-2x-26", 6,
       "not the sysop and date line" + not_written},
      {"an ESC in the color bulletin's text that starts no color", true, "First line", "First\x1B[2Jline", 8,
       "a byte a newsletter can't hold: 0x1B"},
      {"a Backspace in the color bulletin's subject", true, "Board news", "Board\x08news", 5,
       "a byte a newsletter can't hold: 0x08"},
      {"the color bulletin's footer is the plain one", true, "  \x1B[1;30m-=\xFE KAVORN v2.4:" + line_of(14, ' '),
       "  \x1B[1;30m-=\xFE KAVORN v2.4:" + line_of(13, ' '), 23, "not the footer" + not_written},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = c.in_color ? color : plain;
    const std::size_t at = damaged.find(c.from);
    // Stops the test if the text to damage is no longer in the bulletin; otherwise replace would
    // be called with npos.
    ASSERT_NE(at, std::string::npos);
    damaged.replace(at, c.from.size(), c.to);
    NewestNewsletter newest;
    // The color bulletin is only checked, while the plain one is also read into newest. Both
    // report a problem in the same form.
    const std::optional<ReadProblem> problem =
        c.in_color ? check_newest_color_newsletter(damaged) : read_newest_newsletter(damaged, newest);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->line, c.line);
    EXPECT_EQ(problem->what, c.what);
  }
}

TEST(NewestNewsletter, AFileNotWrittenByTheProgramIsRefused) {
  // Lines end at a CR, so a file with LF alone has not even one complete line. The third file also
  // ends long before 24 lines, but its second line is complete and wrong, and that is reported
  // first.
  const struct {
    const char* name;
    std::string text;
    int line;
    std::string what;
  } cases[] = {
      {"an empty file", "", 1, "the newsletter's 24 lines end early: line 1 has no CR"},
      {"an LF-only text file", "Welcome\nto the board\n", 1, "the newsletter's 24 lines end early: line 1 has no CR"},
      {"a short CR LF file", "\x0C\x02\x03\r\nhello\r\n", 2, "not the top of the header box of a newsletter written by kavorn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewestNewsletter newest;
    const std::optional<ReadProblem> problem = read_newest_newsletter(c.text, newest);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->line, c.line);
    EXPECT_EQ(problem->what, c.what);
  }
}

}  // namespace
