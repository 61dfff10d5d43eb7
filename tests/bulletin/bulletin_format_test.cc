// The plain and the color bulletin, byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include "bulletin/bulletin_fields.h"
#include "bulletin/color_bulletin.h"
#include "bulletin/expected_bulletins.h"
#include "bulletin/plain_bulletin.h"
#include "settings/color_scheme.h"
#include "support/test_run.h"

namespace {

// Counts the 14 text lines alone. The names and the subject are padded to 30 columns, so up to 30
// characters there leave a bulletin's size unchanged.
std::size_t text_length(const BulletinInput& in) {
  std::size_t total = 0;
  for (const std::string& line : in.lines) total += line.size();
  return total;
}

// Each line gets a letter of its own, 'a' for the first to 'n' for the fourteenth, so swapped or
// repeated lines show in a byte comparison.
std::array<std::string, 14> lines_of_78() {
  std::array<std::string, 14> lines;
  for (int i = 0; i < 14; ++i) lines[static_cast<std::size_t>(i)] = std::string(78, static_cast<char>('a' + i));
  return lines;
}

}  // namespace

// The expected builder itself must agree with the column counts of the layout.
TEST(ExpectedBulletin, LinesHaveTheirColumnCounts) {
  BulletinInput in;
  // lines[3] is the one text line filled. It lands at index 7 + 3 = 10 of the bulletin, where two
  // leading blanks and 78 characters make the 80 in the table below.
  in.lines[3] = std::string(78, 'x');
  const auto plain = expected_plain_lines(in);
  const auto color = expected_color_lines(in, default_sequences());
  const std::size_t columns[24] = {3, 78, 78, 78, 48, 78, 78, 2, 2, 2, 80, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 78, 78, 1};
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(plain[static_cast<std::size_t>(i)].size(), columns[i]) << "plain line " << i + 1;
    // The color footer is one column wider, 79 against 78: it has 14 blanks before the credit
    // instead of 13, one after it instead of two, and one more at the end. Index 22 is therefore
    // kept out of the comparison with the plain line.
    const std::size_t color_columns = i == 22 ? 79 : columns[i];
    EXPECT_EQ(visible(color[static_cast<std::size_t>(i)]).size(), color_columns) << "color line " << i + 1;
    if (i != 22) {
      EXPECT_EQ(visible(color[static_cast<std::size_t>(i)]), plain[static_cast<std::size_t>(i)]) << i + 1;
    }
  }
  EXPECT_EQ(plain[5].find("Date:"), 64u);  // column 65
  EXPECT_EQ(plain[22].find(kCredit), 31u);  // column 32
  EXPECT_EQ(visible(color[22]).find(kCredit), 32u);  // column 33
}

// 674 is 626 bytes of text and 48 of line ends. The text is 3 opening bytes, seven lines of 78,
// one of 48, 14 empty text lines of 2 blanks each and 1 closing byte.
TEST(PlainBulletin, EmptyNewsletterIs674Bytes) {
  TestRun t;
  BulletinInput in;
  fill_run(t.run, in);
  const std::string text = plain_bulletin_text(t.run.setup, t.run.newsletter);
  EXPECT_EQ(text.size(), 674u);
  EXPECT_EQ(text, expected_plain(in));
  EXPECT_EQ(text.substr(text.size() - 3), "\x10\r\n");
}

TEST(PlainBulletin, WholeFileForEachKindOfNewsletter) {
  struct Case {
    const char* what;
    BulletinInput in;
  };
  BulletinInput names0, names5, names30, full, graphics;
  names5.bbs_name = "Owls!";
  names5.sysop_name = "Marta";
  names5.subject = "Hello";
  names30.bbs_name = std::string(30, 'B');
  names30.sysop_name = std::string(30, 'S');
  names30.subject = std::string(30, 'T');
  full = sample_input();
  full.lines = lines_of_78();
  graphics = sample_input();
  graphics.lines[4] = "\xDA\xC4\xBF \xB0\xB1\xB2\xDB \x01\x02\x7F\xFF \x81\xE1";
  const Case cases[] = {
      {"names of 0 characters", names0}, {"names of 5 characters", names5},
      {"names of 30 characters", names30}, {"lines of 78 characters", full},
      {"code page 437 graphics", graphics},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestRun t;
    fill_run(t.run, c.in);
    // The menu pads the fields before anything is written; doing it twice changes nothing.
    t.run.setup.identity.bbs_name = BoundedText<30>(c.in.bbs_name);
    // fill_run stored padded fields, so both names are put back to their raw length here. The
    // subject keeps its 30 columns, so short and full fields can meet in one padding call.
    t.run.setup.identity.sysop_name = BoundedText<30>(c.in.sysop_name);
    pad_bulletin_fields(t.run.setup.identity, t.run.newsletter);
    pad_bulletin_fields(t.run.setup.identity, t.run.newsletter);
    const std::string text = plain_bulletin_text(t.run.setup, t.run.newsletter);
    EXPECT_EQ(text, expected_plain(c.in));
    // Names of 0, 5 or 30 characters give the same size; only text lines add to it. With all 14
    // full it is 674 + 14 * 78 = 1766 bytes.
    EXPECT_EQ(text.size(), 674u + text_length(c.in));
  }
}

TEST(BulletinFields, PaddingStoresThirtyColumnsAndIsStable) {
  TestRun t;
  t.run.setup.identity.sysop_name = BoundedText<30>("Marta");
  t.run.setup.identity.bbs_name = BoundedText<30>("");
  t.run.newsletter.subject = BoundedText<30>(std::string(30, 'T'));
  pad_bulletin_fields(t.run.setup.identity, t.run.newsletter);
  EXPECT_EQ(t.run.setup.identity.sysop_name.str(), "Marta" + std::string(25, ' '));
  EXPECT_EQ(t.run.setup.identity.bbs_name.str(), std::string(30, ' '));
  EXPECT_EQ(t.run.newsletter.subject.str(), std::string(30, 'T'));
  pad_bulletin_fields(t.run.setup.identity, t.run.newsletter);
  EXPECT_EQ(t.run.setup.identity.sysop_name.str(), "Marta" + std::string(25, ' '));
}

TEST(ColorBulletin, DefaultSchemeWholeFile) {
  TestRun t;
  BulletinInput in = sample_input();
  in.lines[6] = std::string(78, '\xB1');
  fill_run(t.run, in);
  const std::string text = color_bulletin_text(t.run.setup, t.run.newsletter);
  EXPECT_EQ(text, expected_color(in));
  EXPECT_EQ(text.substr(text.size() - 7), "\x1B[0m\x10\r\n");
  EXPECT_GT(text.size(), plain_bulletin_text(t.run.setup, t.run.newsletter).size());
}

// Schemes read from KAVORN.CFG: every slot set, 15 in slot 8 giving the shorter
// sequence, and numbers without a sequence leaving the defaults.
TEST(ColorBulletin, SchemeFromFileWholeFile) {
  const std::string d = "\x1B[0;1;";  // the bright half of the table
  struct Case {
    const char* what;
    const char* file;
    std::array<std::string, 8> sequences;
  };
  // Each file holds one number a line, for slots 1 to 8 in order. 9 to 14 repeat the colors of 1
  // to 6 with the bright prefix: 1 gives 0;34 and 9 gives 0;1;34. In the last file "$10" and the
  // empty line leave their slots at the default, just as 0, -1 and 256 do.
  const Case cases[] = {
      {"every slot set", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n8\r\n15\r\n",
       {"\x1B[0;34m", "\x1B[0;32m", "\x1B[0;36m", "\x1B[0;31m", "\x1B[0;35m", "\x1B[0;33m", d + "30m", "\x1B[0;1m"}},
      {"light gray and bright colors", "7\r\n9\r\n10\r\n11\r\n12\r\n13\r\n14\r\n7\r\n",
       {"\x1B[0m", d + "34m", d + "32m", d + "36m", d + "31m", d + "35m", d + "33m", "\x1B[0m"}},
      {"all slots alike", "4\r\n4\r\n4\r\n4\r\n4\r\n4\r\n4\r\n4\r\n",
       {"\x1B[0;31m", "\x1B[0;31m", "\x1B[0;31m", "\x1B[0;31m", "\x1B[0;31m", "\x1B[0;31m", "\x1B[0;31m",
        "\x1B[0;31m"}},
      {"out of range keeps the defaults", "0\r\n-1\r\n16\r\n255\r\n256\r\n-15\r\n$10\r\n\r\n", default_sequences()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // load_color_scheme is given no path, and KAVORN.CFG is written by its bare name, so the
    // directory must be changed first.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    write_file("KAVORN.CFG", c.file);
    TestRun t;
    load_color_scheme(t.run.console, t.run.setup.colors, t.run.ending);
    const BulletinInput in = sample_input();
    fill_run(t.run, in);
    EXPECT_EQ(color_bulletin_text(t.run.setup, t.run.newsletter), expected_color(in, c.sequences));
  }
}
