/*
 * Checks how a run's eight color slots, each a number and an ANSI sequence, are filled from
 * KAVORN.CFG in the current directory. One pair of tests fixes the color table and the defaults,
 * with and without a file to read. The others write a file through SchemeFile, load it and compare
 * either the slots or the error on the screen. The tests change the process's current directory,
 * so a directory has to be entered before the file is written or loaded.
 */
#include "settings/color_scheme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "support/test_run.h"

namespace {

// The ANSI color table, 1 to 15, as the color bulletin must write it.
const std::string kTable[16] = {
    "",           "\x1B[0;34m",   "\x1B[0;32m",   "\x1B[0;36m",   "\x1B[0;31m",   "\x1B[0;35m",
    "\x1B[0;33m", "\x1B[0m",      "\x1B[0;1;30m", "\x1B[0;1;34m", "\x1B[0;1;32m", "\x1B[0;1;36m",
    "\x1B[0;1;31m", "\x1B[0;1;35m", "\x1B[0;1;33m", "\x1B[0;1m",
};
const std::array<int, 8> kDefaultNumbers = {11, 14, 9, 10, 12, 10, 14, 15};
// Kept apart from kTable because slot 8 differs: its number is 15, yet its default sequence is
// ESC[0;1;37m where the table's entry 15 is ESC[0;1m.
const std::array<std::string, 8> kDefaultSequences = {"\x1B[0;1;36m", "\x1B[0;1;33m", "\x1B[0;1;34m",
                                                      "\x1B[0;1;32m", "\x1B[0;1;31m", "\x1B[0;1;32m",
                                                      "\x1B[0;1;33m", "\x1B[0;1;37m"};

// Loads the scheme from a KAVORN.CFG holding the given bytes, in a fresh current directory.
struct SchemeFile {
  TempDir dir;
  TestRun t;
  // The name written is relative, so the chdir has to come first or the file would land in the
  // previous directory.
  explicit SchemeFile(const std::string& bytes) {
    EXPECT_EQ(chdir(dir.path.c_str()), 0);
    write_file("KAVORN.CFG", bytes);
  }
  // Gives -1 when the load returns normally and the runtime error number, such as 106, when it
  // stops the run.
  int load() {
    return t.status_of([&] { load_color_scheme(t.run.console, t.run.setup.colors, t.run.ending); });
  }
};

}  // namespace

TEST(ColorScheme, TableAndDefaults) {
  for (int n = 0; n <= 15; ++n) EXPECT_EQ(ansi_for_color(n), kTable[n]) << n;
  EXPECT_EQ(ansi_for_color(16), "");
  // Numbers on either side of 0 to 15 give an empty sequence, as 0 itself does.
  EXPECT_EQ(ansi_for_color(-1), "");
  const ColorScheme scheme = default_color_scheme();
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(scheme.slots[i].number, kDefaultNumbers[i]) << "slot " << i + 1;
    EXPECT_EQ(scheme.slots[i].ansi.str(), kDefaultSequences[i]) << "slot " << i + 1;
  }
}

TEST(ColorScheme, WithoutAFileTheDefaultsStay) {
  TempDir dir;
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  TestRun t;
  // Emptied first, so that the defaults found afterwards must come from the load.
  t.run.setup.colors = ColorScheme{};
  load_color_scheme(t.run.console, t.run.setup.colors, t.run.ending);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(t.run.setup.colors.slots[i].ansi.str(), kDefaultSequences[i]);
  // A directory of that name can't be opened as a file either.
  ASSERT_EQ(mkdir("KAVORN.CFG", 0755), 0);
  t.run.setup.colors = ColorScheme{};
  EXPECT_EQ(t.status_of([&] { load_color_scheme(t.run.console, t.run.setup.colors, t.run.ending); }), -1);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(t.run.setup.colors.slots[i].number, kDefaultNumbers[i]);
  // The failed open is passed over silently: no message reaches the first row.
  EXPECT_EQ(t.trimmed_row(1), "");
}

TEST(ColorScheme, ReadsNumbersByItsLineRules) {
  struct Case {
    const char* what;
    std::string file;
    // The slot numbers after the load; a slot the file has no number for holds 0.
    std::array<int, 8> numbers;
  };
  // Values keep their low 16 bits, read as signed: 70000 - 65536 gives 4464, 65535 gives -1, and
  // -32769 wraps to 32767. The literal after \x1A is split because the 3 would otherwise be taken
  // as another hex digit of the escape.
  const Case cases[] = {
      {"one number a line", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"remark after a number", "12 red frame, please\r\n14\tyellow\r\n", {12, 14, 0, 0, 0, 0, 0, 0}},
      {"blank lines and blanks are passed over", "\r\n\r\n   11\r\n \t \r\n\r\n 9\r\n", {11, 9, 0, 0, 0, 0, 0, 0}},
      {"eight numbers on one line", "1 2 3 4 5 6 7 8\r\n9\r\n10\r\n", {1, 9, 10, 0, 0, 0, 0, 0}},
      {"LF alone does not end a line", "1\n2\n3\n4\n5\n6\n7\n8\n", {1, 0, 0, 0, 0, 0, 0, 0}},
      {"CR alone ends a line", "1\r2\r3\r", {1, 2, 3, 0, 0, 0, 0, 0}},
      {"hex, either case", "$B\r\n$b\r\n$0F\r\n-$1\r\n$FFFFFFFF\r\n+$a\r\n", {11, 11, 15, -1, -1, 10, 0, 0}},
      {"signs", "-3\r\n+7\r\n-0\r\n", {-3, 7, 0, 0, 0, 0, 0, 0}},
      {"16 and above keep their value, cut to 16 bits",
       "16\r\n255\r\n256\r\n65535\r\n70000\r\n2147483647\r\n-2147483648\r\n-32769\r\n",
       {16, 255, 256, -1, 4464, -1, 0, 32767}},
      {"Ctrl-Z before the eighth line ends the data", "1\r\n2\r\n\x1A" "3\r\n4\r\n", {1, 2, 0, 0, 0, 0, 0, 0}},
      {"Ctrl-Z right behind a number", "5\x1A\r\n6\r\n", {5, 0, 0, 0, 0, 0, 0, 0}},
      {"Ctrl-Z in a remark", "5 note\x1A more\r\n6\r\n", {5, 0, 0, 0, 0, 0, 0, 0}},
      {"Ctrl-Z after the eighth line is never reached", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n\x1A" "junk",
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"lines after the eighth are not read", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\nnot a number\r\n",
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"fewer than eight numbers", "3\r\n4\r\n", {3, 4, 0, 0, 0, 0, 0, 0}},
      {"no line end after the last number", "3\r\n4", {3, 4, 0, 0, 0, 0, 0, 0}},
      {"empty file", "", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"only blank lines", "\r\n\r\n  \r\n", {0, 0, 0, 0, 0, 0, 0, 0}},
      // A number's text is at most 32 bytes; what follows is the rest of its line.
      {"number text longer than 32 bytes", std::string(32, '0') + "12\r\n5\r\n", {0, 5, 0, 0, 0, 0, 0, 0}},
      {"32-byte hex text", "$" + std::string(29, '0') + "0E\r\n", {14, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + printable(c.file));
    SchemeFile scheme(c.file);
    ASSERT_EQ(scheme.load(), -1);
    for (std::size_t i = 0; i < 8; ++i) {
      const int n = c.numbers[i];
      EXPECT_EQ(scheme.t.run.setup.colors.slots[i].number, n) << "slot " << i + 1;
      // Only 1 to 15 pick a sequence from the table. With any other number the slot keeps that
      // number but takes its own default sequence: -3 in slot 1 goes with the sequence of color
      // 11.
      const std::string expected = (n >= 1 && n <= 15) ? kTable[n] : kDefaultSequences[i];
      EXPECT_EQ(scheme.t.run.setup.colors.slots[i].ansi.str(), expected) << "slot " << i + 1;
    }
  }
}

TEST(ColorScheme, MalformedNumberStopsWith106) {
  // Decimal text must fit 32 signed bits, so 2147483648 fails by one, and hex must fit 32 bits, so
  // $100000000 fails. A number must also be followed by a blank or a line end: "12; red" fails
  // where "12 red" loads. The row with "four" shows that good lines before a bad one don't save
  // the load.
  const std::string cases[] = {
      "bright\r\n",        "; my colors\r\n11\r\n", "1.5\r\n",         "1,2,3\r\n",      "12abc\r\n",
      "12; red\r\n",       "2147483648\r\n",        "-2147483649\r\n", "$100000000\r\n", "4294967296\r\n",
      "$\r\n",             "-\r\n",                 "+\r\n",           "$G\r\n",          "0x1F\r\n",
      "1\r\n2\r\n3\r\nfour\r\n",
      std::string(33, '9') + "\r\n",
  };
  for (const std::string& file : cases) {
    SCOPED_TRACE(printable(file));
    SchemeFile scheme(file);
    EXPECT_EQ(scheme.load(), 106);
    EXPECT_EQ(scheme.t.trimmed_row(1), "Runtime error 106 at KAVORN.CFG.");
  }
}

// The eight numbers are read from the first 64 KiB, whatever the file holds after them: what lies
// beyond is as if the file ended there, so a huge remark can't make start-up read without end.
TEST(ColorScheme, IsReadNoFurtherThan64KiB) {
  // With "1 " before it the remark ends at byte 65526, ten short of 64 KiB. Two short lines still
  // fit behind it, ending at 65534; ten blanks push the line end outside; and CR LF with seven
  // blanks leaves room for just the 1 of 123.
  const std::string remark(64 * 1024 - 12, 'x');
  const struct {
    const char* what;
    std::string file;
    std::array<int, 8> numbers;
  } cases[] = {
      {"the last number just inside", "1 " + remark + "\r\n2\r\n3\r\n", {1, 2, 3, 0, 0, 0, 0, 0}},
      {"numbers past the end of the first 64 KiB", "1 " + remark + "          \r\n2\r\n3\r\n", {1, 0, 0, 0, 0, 0, 0, 0}},
      {"a number cut at 64 KiB", "1 " + remark + "\r\n       123\r\n", {1, 1, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SchemeFile scheme(c.file);
    ASSERT_EQ(scheme.load(), -1);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(scheme.t.run.setup.colors.slots[i].number, c.numbers[i]) << "slot " << i + 1;
  }
}
