/*
 * Runs the program's start from parameters, environment and a node file built byte by byte, and
 * checks the status, screen, early output and tones that result. The fixture makes a fresh
 * directory current and sets the identity before start() hands the parameters to run_program, so a
 * test has to write its files and settings before that call. With no keys queued, a successful
 * start ends at the first prompt with 255, which here means that the setup went through. The date
 * stamp tests at the end need neither fixture nor screen.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "settings/date_stamp.h"
#include "support/test_run.h"

namespace {

std::string spaces(std::size_t n) { return std::string(n, ' '); }
std::string repeated(char c, std::size_t n) { return std::string(n, c); }

// A row inside the title screen's frame, the text from column 4.
std::string title_row(std::string text) {
  // The inserted blank puts the text at column 4. Resizing to 76 pads a short text and cuts a long
  // one, and with the frame and outer blanks the row is 80 wide.
  text.insert(0, " ");
  text.resize(76, ' ');
  return " \xBA" + text + "\xBA ";
}

// Builds a node record with the directory as a length byte at offset 47 and its characters from
// 48. The record is filled to at least 512 bytes first and cut to size last, so size 511 gives a
// record one byte short whose directory is still intact. The directory can have at most 255
// characters, as its length must fit in one byte.
std::string node_record_with(std::string_view directory, std::size_t size = 512) {
  std::string record(size < 512 ? 512 : size, '\x11');
  record[47] = static_cast<char>(directory.size());
  record.replace(48, directory.size(), directory);
  record.resize(size);
  return record;
}

// A BBS in a fresh directory, which is also the starting directory.
struct StartupTest : ::testing::Test {
  TempDir dir;
  TestRun t;
  void SetUp() override {
    std::filesystem::current_path(dir.path);
    // Without SFPATH the node file is looked for in the current directory, which is the fresh one.
    unsetenv("SFPATH");
    setenv("KAVORN_SYSOP", "Mara Quill", 1);
    setenv("KAVORN_BBS", "The Lantern Room", 1);
    // Lets messages written before the screen is taken over arrive in early_output. A TestRun made
    // inside a test doesn't pass through here, so tests that read early_output from one set this
    // themselves.
    t.run.console.screen.owned = false;
  }
  // The environment belongs to the whole process, so a setting left behind would reach the tests
  // that run after this one.
  void TearDown() override {
    unsetenv("KAVORN_SYSOP");
    unsetenv("KAVORN_BBS");
    unsetenv("SFPATH");
    unsetenv("KAVORN_DRIVE_Q");
  }
  int start(std::vector<std::string> parameters = {}) {
    t.run.setup.parameters = std::move(parameters);
    return run_program(t.run);
  }
};

TEST_F(StartupTest, HelpScreenForExactlySlashH) {
  for (const char* help : {"/H", "/h"}) {
    TestRun fresh;
    // The extra parameters must not matter once the first one is the help switch.
    fresh.run.setup.parameters = {help, "extra", "more"};
    EXPECT_EQ(run_program(fresh.run), 0) << help;
    EXPECT_EQ(fresh.row(2), " Online Help - The Quorvane Newsletter Maker v2.4" + spaces(31));
    EXPECT_EQ(fresh.row(3), repeated('\xC4', 79) + " ");
    EXPECT_EQ(fresh.row(14), " Enclosed DOC Files." + spaces(60));
    EXPECT_EQ(fresh.cell(79, 4).attribute, 0x1F) << "rows 4 to 15 white on blue";
    EXPECT_EQ(fresh.cell(80, 4).attribute, 0x07) << "column 80 keeps the cleared colors";
    // An attribute has the background in its high four bits and the text color in the low four:
    // 0x1E is yellow on blue, 0x1B light cyan on blue.
    EXPECT_EQ(fresh.cell(1, 1).attribute, 0x1E);
    EXPECT_EQ(fresh.cell(1, 3).attribute, 0x1B);
    EXPECT_EQ(fresh.console().screen.cursor_row, 17);
    EXPECT_EQ(fresh.console().screen.cursor_column, 1);
  }
}

TEST_F(StartupTest, OnlyTheExactHelpSwitchCounts) {
  // The switch counts only as the first parameter; here it comes second, and two parameters are an
  // error. That still ends with status 0.
  EXPECT_EQ(start({"news", "/H"}), 0);
  EXPECT_EQ(t.backend.early_output, "  \xFE Paramater Error, Halting The Program!\r\n");
  EXPECT_EQ(t.backend.events, (std::vector<std::string>{"tone 900", "wait 350", "tone off"}));
  EXPECT_EQ(t.console().screen.attribute, 0x07);
  EXPECT_FALSE(t.console().screen.owned) << "the screen is not cleared";
}

TEST_F(StartupTest, ALongerSlashParameterIsTheBaseName) {
  write_file(dir.file("SFNODE.DAT"), node_record_with("NEWS\\"));
  EXPECT_EQ(start({"/Help"}), 255);  // no keys: the subject prompt ends by Ctrl-Break
  // Directory and base name are joined as they are: the separator is the backslash that ends the
  // record's directory.
  EXPECT_EQ(t.row(8), title_row("Newsletter Path: NEWS\\/Help"));
}

TEST_F(StartupTest, MissingNodeFileIsReportedAndEndsWithZero) {
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(t.backend.early_output, "  \xFE Sorry... SFNODE.DAT Was Not Found\r\n");
  EXPECT_EQ(t.backend.events, (std::vector<std::string>{"tone 900", "wait 350", "tone off"}));
  // The message is written in color 13 with a beep; color 7 and the cursor must be back before the
  // program ends, or the caller's terminal would keep the changed state.
  EXPECT_TRUE(t.console().screen.cursor_shown);
  EXPECT_EQ(t.console().screen.attribute, 0x07);
}

TEST_F(StartupTest, TitleScreenShowsIdentityAndPath) {
  write_file(dir.file("SFNODE.DAT"), node_record_with("C:\\BBS\\NEWS\\"));
  EXPECT_EQ(start({"NEWS"}), 255);
  const std::string bar = title_row("");
  const std::string top = " \xC9" + repeated('\xCD', 76) + "\xBB ";
  const std::string rule = " \xC7" + repeated('\xC4', 76) + "\xB6 ";
  const std::string bottom = " \xC8" + repeated('\xCD', 76) + "\xBC ";
  const std::string expected[12] = {
      top,
      title_row("The Quorvane Newsletter Maker Program"),
      rule,
      title_row("Sysop: Mara Quill"),
      bar,
      title_row("BBS Name: The Lantern Room"),
      bar,
      title_row("Newsletter Path: C:\\BBS\\NEWS\\NEWS"),
      bar,
      rule,
      title_row("For the sysops who still keep the lights on." + spaces(19) + "KAVORN v2.4"),
      bottom,
  };
  for (int row = 1; row <= 12; ++row) EXPECT_EQ(t.row(row), expected[row - 1]) << "row " << row;
  EXPECT_EQ(t.cell(2, 1).attribute, 15);
  EXPECT_EQ(t.cell(4, 2).attribute, 9);
  EXPECT_EQ(t.cell(4, 4).attribute, 14);
  EXPECT_EQ(t.cell(4, 6).attribute, 12);
  EXPECT_EQ(t.cell(4, 8).attribute, 11);
  EXPECT_EQ(t.cell(4, 11).attribute, 13);
  // The closing sentence has 44 characters and 19 blanks follow, so from column 4 the version
  // starts at 4 + 63 = 67.
  EXPECT_EQ(t.cell(67, 11).attribute, 9);
}

TEST_F(StartupTest, IdentitySettingsAreConvertedAndCut) {
  write_file(dir.file("SFNODE.DAT"), node_record_with(""));
  // One name for each conversion: ü becomes 0x81 in code page 437, the stray bytes FF and C3
  // become one ? each, ☺ becomes 0x01, and 漢, which has no place in the code page, becomes ?.
  setenv("KAVORN_SYSOP", "Jürgen \xFF\xC3 ☺ 漢", 1);
  setenv("KAVORN_BBS", std::string(40, 'B').c_str(), 1);
  start();
  EXPECT_EQ(t.run.setup.identity.sysop_name.view(), "J\x81rgen ?? \x01 ?");
  EXPECT_EQ(t.run.setup.identity.bbs_name.view(), std::string(30, 'B'));
  // An empty directory and no parameter leave just the default base name.
  EXPECT_EQ(t.row(8), title_row("Newsletter Path: ZAZOVURO"));
}

// A name holding 0x1A would cut the history short at the next Append, so none reaches a bulletin.
TEST_F(StartupTest, IdentitySettingsNeverHoldTheEndOfDataByte) {
  write_file(dir.file("SFNODE.DAT"), node_record_with(""));
  setenv("KAVORN_SYSOP", "Ma\x1Ara", 1);
  setenv("KAVORN_BBS", "\x1A\x1A BBS", 1);
  start();
  // Each 0x1A is replaced and not dropped, so the name keeps its five characters.
  EXPECT_EQ(t.run.setup.identity.sysop_name.view(), "Ma?ra");
  EXPECT_EQ(t.run.setup.identity.bbs_name.view(), "?? BBS");
}

struct NodeCase {
  const char* name;
  std::string record;
  int status;
  std::string directory;
};

TEST_F(StartupTest, NodeFileCases) {
  // Just the first 512 bytes count, so a second record is ignored. 255 is the longest directory a
  // length byte can state. A file that ends early stops with error 100, and since the directory is
  // taken only after a full read, it stays empty.
  const NodeCase cases[] = {
      {"exactly 512 bytes", node_record_with("NEWS\\"), 255, "NEWS\\"},
      {"several records", node_record_with("FIRST\\", 512) + node_record_with("SECOND\\"), 255, "FIRST\\"},
      {"empty directory", node_record_with(""), 255, ""},
      {"255 characters", node_record_with(std::string(255, 'd')), 255, std::string(255, 'd')},
      {"511 bytes", node_record_with("NEWS\\", 511), 100, ""},
      {"empty file", "", 100, ""},
  };
  for (const NodeCase& c : cases) {
    TestRun fresh;
    fresh.run.console.screen.owned = false;
    write_file(dir.file("SFNODE.DAT"), c.record);
    EXPECT_EQ(run_program(fresh.run), c.status) << c.name;
    EXPECT_EQ(fresh.run.setup.newsletter_directory.view(), c.directory) << c.name;
    if (c.status == 100) {
      EXPECT_EQ(fresh.backend.early_output, "Runtime error 100 at read SFNODE.DAT.\r\n") << c.name;
    }
    // A run that stops on the read error doesn't reach the step that makes the starting directory
    // current again, so each round sets it here.
    std::filesystem::current_path(dir.path);
  }
}

TEST_F(StartupTest, ReadOnlyNodeFileIsStillRead) {
  write_file(dir.file("SFNODE.DAT"), node_record_with("NEWS\\"));
  // No write permission for anyone: opening the file for reading and writing would fail for an
  // ordinary user.
  chmod(dir.file("SFNODE.DAT").c_str(), 0444);
  EXPECT_EQ(start(), 255);
  EXPECT_EQ(t.run.setup.newsletter_directory.view(), "NEWS\\");
}

TEST_F(StartupTest, SfpathNamesTheNodeFileDirectoryAndTheStartIsCurrentAgain) {
  std::filesystem::create_directories(dir.path / "host" / "bbs");
  write_file(dir.file("host/bbs/SFNODE.DAT"), node_record_with("NEWS\\"));
  // The only node file lies in host/bbs, so getting its directory proves that the backslash was
  // taken as a separator.
  setenv("SFPATH", "host\\bbs", 1);
  EXPECT_EQ(start(), 255);
  EXPECT_EQ(t.run.setup.newsletter_directory.view(), "NEWS\\");
  EXPECT_EQ(std::filesystem::current_path(), dir.path);
}

TEST_F(StartupTest, SfpathDriveLetters) {
  std::filesystem::create_directories(dir.path / "q-drive" / "BBS");
  write_file(dir.file("q-drive/SFNODE.DAT"), node_record_with("Q-ROOT\\"));
  write_file(dir.file("q-drive/BBS/SFNODE.DAT"), node_record_with("Q-BBS\\"));
  setenv("KAVORN_DRIVE_Q", dir.file("q-drive").c_str(), 1);
  struct Case {
    const char* sfpath;
    int status;
    const char* directory;
  };
  // The two records differ, so the result tells which directory was entered. "q:" is raised to Q
  // and has nothing after it, giving the drive's own directory; "\BBS" and "BBS" both lie below
  // that directory.
  const Case cases[] = {{"q:", 255, "Q-ROOT\\"}, {"Q:\\BBS", 255, "Q-BBS\\"}, {"Q:BBS", 255, "Q-BBS\\"}};
  for (const Case& c : cases) {
    TestRun fresh;
    setenv("SFPATH", c.sfpath, 1);
    EXPECT_EQ(run_program(fresh.run), c.status) << c.sfpath;
    EXPECT_EQ(fresh.run.setup.newsletter_directory.view(), c.directory) << c.sfpath;
    EXPECT_EQ(std::filesystem::current_path(), dir.path) << c.sfpath;
  }
}

TEST_F(StartupTest, SfpathFailures) {
  struct Case {
    const char* sfpath;
    int status;
    std::string message;
  };
  // No KAVORN_DRIVE_R is set, so R: can't be selected and gives 15. The relative path passes the
  // drive check and fails when its directories are opened, giving 3. The message repeats SFPATH as
  // it was set.
  const Case cases[] = {
      {"R:\\BBS", 15, "Runtime error 015 at chdir R:\\BBS.\r\n"},
      {"no\\such\\dir", 3, "Runtime error 003 at chdir no\\such\\dir.\r\n"},
  };
  for (const Case& c : cases) {
    TestRun fresh;
    fresh.run.console.screen.owned = false;
    setenv("SFPATH", c.sfpath, 1);
    EXPECT_EQ(run_program(fresh.run), c.status) << c.sfpath;
    EXPECT_EQ(fresh.backend.early_output, c.message);
  }
}

// Month, day, year, each with a leading zero where needed: 1995, 7, 4 gives 07-04-95, and the year
// 2000 gives 00.
TEST(DateStamp, TwoDigitsEachWithTheSeparator) {
  EXPECT_EQ(date_stamp_for(1995, 7, 4, '-').view(), "07-04-95");
  EXPECT_EQ(date_stamp_for(2026, 1, 1, '-').view(), "01-01-26");
  EXPECT_EQ(date_stamp_for(1999, 12, 31, '-').view(), "12-31-99");
  EXPECT_EQ(date_stamp_for(2000, 10, 10, '/').view(), "10/10/00");
  EXPECT_EQ(date_stamp_for(2007, 11, 9, '-').view(), "11-09-07");
}

// The clock's seconds become the local date on every machine: a 32-bit time_t would run out in
// January 2038 and give these moments as dates between 1901 and 1963.
TEST(DateStamp, FromTheClockPast2038) {
  // With UTC as the local zone the expected dates don't depend on where the test runs.
  const ScopedSetting zone("TZ", "UTC0");
  struct Case {
    std::int64_t seconds;  // since 1970-01-01 00:00 UTC
    const char* stamp;
  };
  // The February moments are noon on the 28th and the 29th; 43,200 seconds later it is midnight
  // and March 1.
  const Case cases[] = {
      {2'147'483'647, "01-19-38"},  // the last second a 32-bit time_t holds
      {2'147'483'648, "01-19-38"},  // the first it doesn't
      {2'208'988'800, "01-01-40"},
      {2'214'043'200, "02-28-40"},  // a leap year's February
      {2'214'129'600, "02-29-40"},
      {2'214'172'800, "03-01-40"},
      {4'102'444'799, "12-31-99"},  // 2099
      {4'102'444'800, "01-01-00"},  // 2100: two digits of the year, as in 2000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.seconds));
    // The cast keeps these values only where time_t is wider than 32 bits.
    EXPECT_EQ(date_stamp_at(static_cast<std::time_t>(c.seconds), '-').view(), c.stamp);
  }
  EXPECT_EQ(date_stamp_at(static_cast<std::time_t>(std::int64_t{2'214'129'600}), '/').view(), "02/29/40");
}

}  // namespace
