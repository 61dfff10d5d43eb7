// The rescue file: which ends keep the typed newsletter, exactly what is kept,
// and where the file goes.
#include "bulletin/correction_mark.h"
#include "app/rescue_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/startup.h"
#include "bulletin/color_bulletin.h"
#include "bulletin/plain_bulletin.h"
#include "support/rescue_text.h"
#include "support/test_run.h"

namespace {

// Needs at most 30 characters: the count is unsigned, so a longer subject would wrap to a huge
// padding length.
std::string padded_subject(const std::string& s) { return s + std::string(30 - s.size(), ' '); }

// A BBS in a fresh directory whose bulletins go to NEWS/.
struct RescueTest : ::testing::Test {
  TempDir dir;
  TestRun t;
  void SetUp() override {
    make_bbs_with_news(dir);
  }
  // The subject and 14 lines "Line n", confirmed with Y: the menu is next.
  static std::vector<std::string> type_to_menu(TestBackend& backend) {
    // Only queues keys; nothing is consumed until run_program runs, so a test can still append
    // keys or change the disk after this call.
    backend.type("Meeting\r");
    std::vector<std::string> lines;
    // Fourteen lines fill the newsletter, so the correctness question follows at once and the Y
    // below answers it.
    for (int n = 1; n <= 14; ++n) {
      lines.push_back("Line " + std::to_string(n));
      backend.type(lines.back() + "\r");
    }
    backend.type("Y");
    return lines;
  }
};

// The queue runs out in the middle of line two, which ends the run with 255. "Second li" never got
// its Enter, yet it must be in the rescue text.
TEST_F(RescueTest, AnEndNotChosenKeepsTheNewsletterWithTheWordInProgress) {
  t.backend.type("Meeting\rFirst line\rSecond li");
  EXPECT_EQ(run_program(t.run), 255);
  EXPECT_EQ(t.run.ending.rescue_text, rescue_of("Meeting", {"First line", "Second li"}));
}

TEST_F(RescueTest, ALineOfTrailingBlanksAndAWordBrokenAtTheRowEndAreKeptAsStored) {
  // 77 characters break the line at the row's end; the word in progress goes on in line 2.
  t.backend.type("S\rab   \r" + std::string(70, 'x') + " yyyyyyyy");
  // Three lines are expected: "ab   " with its three trailing blanks, then 70 x and the blank that
  // ended the word, 71 characters, then the eight y moved whole to the next line.
  EXPECT_EQ(run_program(t.run), 255);
  EXPECT_EQ(t.run.ending.rescue_text,
            rescue_of("S", {"ab   ", std::string(70, 'x') + " ", "yyyyyyyy"}))
      << printable(t.run.ending.rescue_text);
}

TEST_F(RescueTest, TheRunTimeErrorWhileWritingKeepsItsLineAndStatusAndTheNewsletter) {
  const std::vector<std::string> lines = type_to_menu(t.backend);
  // The directory goes away only after the setup, so the O reaches the create step and fails there
  // with error 3, path not found, which also becomes the exit status.
  std::filesystem::remove(dir.path / "NEWS");
  t.backend.type("O");
  EXPECT_EQ(run_program(t.run), 3);
  // The rows are joined without separators, so the message is found on whichever row it stands,
  // even when it runs over a row's end.
  std::string screen;
  for (int row = 1; row <= 25; ++row) screen += t.row(row);
  EXPECT_NE(screen.find("Runtime error 003 at create NEWS\\ZAZOVURO.BBS."), std::string::npos) << screen;
  EXPECT_EQ(t.run.ending.rescue_text, rescue_of("Meeting", lines));
}

TEST_F(RescueTest, OnlyEndsTheSysopDidNotChooseAfterTheSubjectKeepTheNewsletter) {
  struct EndCase {
    const char* name;
    std::string keys_after_menu;  // after the 14 lines and Y; "-" for none typed at all
    int status;
    bool rescued;
  };
  // Both kinds of end appear with the same typed newsletter: status 255 with rescue text, status 0
  // without. The last case also ends with 255 but has no subject yet, so the status alone doesn't
  // decide whether there is anything to keep.
  const EndCase cases[] = {
      {"Ctrl-Break at the menu", "", 255, true},
      {"Ctrl-Break in the preview", "V", 255, true},
      {"Ctrl-Break in the line and subject editor", "E\x1BN", 255, true},
      {"ESC at the menu: the exit screen", "\x1B", 0, false},
      {"Quit and Yes", "QY", 0, false},
      {"the bulletins written", "O", 0, false},
      {"Ctrl-Break before a subject was accepted", "-", 255, false},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestRun fresh;
    // "-" differs from the empty string: "" still types the newsletter and stops at the menu,
    // while "-" leaves the queue empty from the start.
    if (c.keys_after_menu != "-") {
      type_to_menu(fresh.backend);
      fresh.backend.type(c.keys_after_menu);
    }
    EXPECT_EQ(run_program(fresh.run), c.status);
    // The negation turns "has rescue text" into a bool that can be compared with the expected
    // flag.
    EXPECT_EQ(!fresh.run.ending.rescue_text.empty(), c.rescued) << printable(fresh.run.ending.rescue_text);
  }
}

TEST_F(RescueTest, TheShutdownMessageAndTheAbortQuestionsExitAreChosenEnds) {
  // The literal is split before the A because a hex escape takes every hex digit that follows:
  // unsplit, \x1BA would be read as one character value. Both strings get a subject accepted
  // first, so the empty rescue text comes from the chosen end and not from a missing subject.
  for (const char* keys : {"Meeting\r\x1B\x1B", "Meeting\rtext\x1B" "A\x1B"}) {
    TestRun fresh;
    fresh.backend.type(keys);
    EXPECT_EQ(run_program(fresh.run), 0) << printable(keys);
    EXPECT_EQ(fresh.run.ending.rescue_text, "") << printable(keys);
  }
}

// The run starts with an empty newsletter of its own, so the subject and line expected in the
// rescue text can only come from the pair on disk. That pair has to be written before run_program.
TEST_F(RescueTest, ACorrectionCutOffKeepsTheNewsletterBeingCorrected) {
  TestRun written;
  written.run.newsletter.subject = BoundedText<30>(padded_subject("Old news"));
  written.run.newsletter.lines[2] = BoundedText<78>("Meet teh sysop");
  written.run.setup.identity = {BoundedText<30>(padded_subject("")), BoundedText<30>(padded_subject(""))};
  written.run.setup.date_stamp = BoundedText<10>("11-05-25");
  write_file(dir.file("NEWS/ZAZOVURO.BBS"), plain_bulletin_text(written.run.setup, written.run.newsletter));
  write_file(dir.file("NEWS/ZAZOVURO.CLR"), color_bulletin_text(written.run.setup, written.run.newsletter));
  t.run.setup.correcting = true;
  // N declines the text as it is, 3 picks the third line (index 2), then "teh" is the text to find
  // and "the" its replacement. The queue ends there, after the replacement but before the
  // corrected newsletter is accepted.
  t.backend.type("N3\rteh\rthe\r");
  EXPECT_EQ(run_program(t.run), 255);
  // Bound to the newsletter it corrects by its marking line: the date kept, the CRC-32 of its 24 lines.
  const std::string plain = plain_bulletin_text(written.run.setup, written.run.newsletter);
  char crc[16];
  // Eight digits with leading zeros, the width the marking line uses. The checksum covers the text
  // still reading "teh", so it identifies the bulletin on disk and not the corrected one.
  std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(crc32_of(plain)));
  EXPECT_EQ(t.run.ending.rescue_text,
            "#correction of 11-05-25 " + std::string(crc) + "\n" + rescue_of("Old news", {"", "", "Meet the sysop"}));
}

TEST(CorrectionMark, TheCrcIsTheCommonOneAndTheLineReadsBackOrIsRefused) {
  // The published check value of CRC-32 for these nine digits; another polynomial, bit order or
  // final inversion would give a different number.
  EXPECT_EQ(crc32_of("123456789"), 0xCBF43926u);
  CorrectionMark mark;
  // Lower-case hex digits and a CR before the line feed are accepted on reading; writing gives
  // upper case and a bare line feed. Taking the mark also moves the view on to "Subject".
  std::string_view text = "#correction of 11-05-25 0A1b2C3d\r\nSubject\n";
  ASSERT_TRUE(take_correction_mark(text, mark));
  EXPECT_EQ(mark.date_stamp, "11-05-25");
  EXPECT_EQ(mark.crc, 0x0A1B2C3Du);
  EXPECT_EQ(text, "Subject\n");
  EXPECT_EQ(correction_mark_line(mark), "#correction of 11-05-25 0A1B2C3D\n");
  // Anything else is the subject line it seems to be (and one of more than 30 characters is refused as such).
  for (std::string_view other : {"#correction of the week\n", "#correction of 11/05/25 0A1B2C3D\n",
                                 "#correction of 11-05-25 0A1B2C3G\n", "#correction of 11-05-25 0A1B2C3D9\n"}) {
    // A copy goes in because the call advances its argument on success; a refusal must leave it
    // whole. The refused lines have plain words, slashes in the date, a G that is no hex digit,
    // and a ninth digit.
    std::string_view rest = other;
    EXPECT_FALSE(take_correction_mark(rest, mark)) << other;
    EXPECT_EQ(rest, other);
  }
}

// The rescue file's place: a fresh directory as the starting directory, another as $HOME.
struct RescuePlace : ::testing::Test {
  TempDir start;
  TempDir home;
  const std::string text = rescue_of("Meeting", {"café"});
  // save_rescue_file is given only the home directory, so the starting directory reaches it as the
  // process's current one.
  void SetUp() override { std::filesystem::current_path(start.path); }
  std::string saved_in(const std::string& path) const { return "kavorn: the newsletter was saved in " + path + "\n"; }
};

TEST_F(RescuePlace, ARescueNameTakenInAnotherLetterCaseIsTaken) {
  // The directory as the system reports it, which can differ from start.path where that leads
  // through a symbolic link.
  const std::string here = std::filesystem::current_path().string();
  write_file(start.file("kavorn.sav"), "older");
  write_file(start.file("Kavorn.S01"), "older still");
  // kavorn.sav takes the first name and Kavorn.S01 the second, so S02 is the first free one.
  EXPECT_EQ(save_rescue_file(text, home.path.c_str()), saved_in(here + "/KAVORN.S02"));
  EXPECT_EQ(read_file(start.file("kavorn.sav")), "older");
  EXPECT_EQ(read_file(start.file("Kavorn.S01")), "older still");
  // Holds only on a file system that tells letter cases apart; elsewhere this name would find
  // kavorn.sav.
  EXPECT_FALSE(std::filesystem::exists(start.file("KAVORN.SAV")));
}

TEST_F(RescuePlace, KavornSavInTheStartingDirectoryThenTheNextFreeNumberNeverReplacing) {
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(save_rescue_file(text, home.path.c_str()), saved_in(here + "/KAVORN.SAV"));
  EXPECT_EQ(read_file(start.file("KAVORN.SAV")), text);
  write_file(start.file("KAVORN.S01"), "older");
  // The first save took KAVORN.SAV and the planted file takes S01, so the second text goes to S02
  // and both older files keep their contents.
  EXPECT_EQ(save_rescue_file("second", home.path.c_str()), saved_in(here + "/KAVORN.S02"));
  EXPECT_EQ(read_file(start.file("KAVORN.SAV")), text);
  EXPECT_EQ(read_file(start.file("KAVORN.S01")), "older");
  EXPECT_EQ(read_file(start.file("KAVORN.S02")), "second");
}

TEST_F(RescuePlace, AStartingDirectoryWithEveryNameTakenFallsBackToHome) {
  // S01 to S99, with a zero before single digits; with KAVORN.SAV below that makes 100 names, and
  // the search in this directory has none left.
  for (int n = 1; n <= 99; ++n) write_file(start.file("KAVORN.S" + std::string(n < 10 ? "0" : "") + std::to_string(n)), "x");
  write_file(start.file("KAVORN.SAV"), "x");
  EXPECT_EQ(save_rescue_file(text, home.path.c_str()), saved_in(home.path.string() + "/KAVORN.SAV"));
  EXPECT_EQ(read_file(home.file("KAVORN.SAV")), text);
  EXPECT_EQ(save_rescue_file(text, nullptr), "kavorn: the newsletter could not be saved in a file; here it is:\n" + text)
      << "without a home, the text itself goes to standard error";
}

TEST_F(RescuePlace, AStartingDirectoryThatCantBeWrittenFallsBackToHome) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes where permissions forbid; the terminal tests run it as another user";
  // Read and enter, but no write: the directory can still be current while creating a file in it
  // fails.
  chmod(start.path.c_str(), 0500);
  EXPECT_EQ(save_rescue_file(text, home.path.c_str()), saved_in(home.path.string() + "/KAVORN.SAV"));
  // A failed EXPECT doesn't leave the test, so the permissions come back whether or not the
  // comparison held.
  chmod(start.path.c_str(), 0700);
  EXPECT_FALSE(std::filesystem::exists(start.path / "KAVORN.SAV"));
}

}  // namespace
