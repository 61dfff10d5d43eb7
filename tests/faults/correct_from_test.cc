// The batch correction, kavorn --correct --from FILE, and the rescue file of a
// correction that binds it to the newsletter it corrects: finished while that
// newsletter is still the newest, refused once another has come on top, refused
// by --from --append and --overwrite; and the error lines of runs without a
// screen, which show the node file's bytes as the screen does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "support/shell_tools.h"

namespace {

std::string newsletter_file(const std::string& subject, const std::string& line_3) {
  std::string text = subject + "\n";
  for (int n = 1; n <= 14; ++n) text += n == 3 ? line_3 + "\n" : subject + " line " + std::to_string(n) + "\n";
  return text;
}

// The newest newsletter given another date, as if it had been written on an earlier day.
std::string dated(std::string bulletin, const std::string& date) {
  std::size_t start = bulletin.find("Date: ") + 6;
  const std::string field_color = "\x1B[0;1;37m";
  if (bulletin.compare(start, field_color.size(), field_color) == 0) start += field_color.size();
  return bulletin.replace(start, 8, date);
}

// A BBS whose pair holds two newsletters, the newest from an earlier day with a typo in line 3.
struct TwoNewsletters {
  BbsWithOldPair bbs{"", ""};
  std::string plain, color;
  TwoNewsletters() {
    bbs.root.write("news.txt", newsletter_file("Issue 1", "Issue 1 line 3"));
    run_piped(bbs.root.path, {kavorn_binary(), "--from", "news.txt", "--overwrite"}, "");
    bbs.root.write("news.txt", newsletter_file("Issue 2", "Meet teh new co-sysop"));
    run_piped(bbs.root.path, {kavorn_binary(), "--from", "news.txt", "--append"}, "");
    plain = dated(bbs.read("ZAZOVURO.BBS"), "11-05-25");
    color = dated(bbs.read("ZAZOVURO.CLR"), "11-05-25");
    bbs.root.write("NEWS/ZAZOVURO.BBS", plain);
    bbs.root.write("NEWS/ZAZOVURO.CLR", color);
  }
  PipedOutcome run(const std::vector<std::string>& arguments, const std::string& keys = "") const {
    std::vector<std::string> command = {kavorn_binary()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_piped(bbs.root.path, command, keys);
  }
  bool unchanged() const { return bbs.read("ZAZOVURO.BBS") == plain && bbs.read("ZAZOVURO.CLR") == color; }
  // A correction of "teh" in line 3 at the terminal, its keys ending before the menu: its rescue file.
  std::string cut_off_correction() const {
    const PipedOutcome cut = run({"--correct"}, "N3\rteh\rthe\r");
    EXPECT_EQ(cut.status, 255);
    const std::string saved = (bbs.root.path / "KAVORN.SAV").string();
    EXPECT_NE(cut.errors.find("kavorn: the correction was saved in " + saved +
                              "\nkavorn: finish it with: kavorn --correct --from " + saved + "\n"),
              std::string::npos)
        << cut.errors;
    return file_contents(bbs.root.path / "KAVORN.SAV");
  }
};

std::string with_word_corrected(std::string bulletin) { return bulletin.replace(bulletin.find("teh"), 3, "the"); }

TEST(CorrectFrom, AnOrdinaryFileReplacesTheNewestNewsletterKeepingItsDate) {
  TwoNewsletters two;
  two.bbs.root.write("fix.txt", newsletter_file("Issue 2", "Meet the new co-sysop"));
  const PipedOutcome run = two.run({"--correct", "--from", "fix.txt"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(two.bbs.read("ZAZOVURO.BBS"), with_word_corrected(two.plain));
  EXPECT_EQ(two.bbs.read("ZAZOVURO.CLR"), with_word_corrected(two.color));
  EXPECT_FALSE(std::filesystem::exists(two.bbs.root.path / "KAVORN.SAV")) << "a run from a file saves no rescue file";
}

TEST(CorrectFrom, AMarkedRescueFinishesTheCorrectionWhileItsNewsletterIsTheNewest) {
  TwoNewsletters two;
  const std::string rescue = two.cut_off_correction();
  ASSERT_EQ(rescue.rfind("#correction of 11-05-25 ", 0), 0u) << rescue;
  ASSERT_TRUE(two.unchanged());
  const PipedOutcome run = two.run({"--correct", "--from", "KAVORN.SAV"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(two.bbs.read("ZAZOVURO.BBS"), with_word_corrected(two.plain));
  EXPECT_EQ(two.bbs.read("ZAZOVURO.CLR"), with_word_corrected(two.color));
}

TEST(CorrectFrom, AMarkedRescueIsRefusedOnceAnotherNewsletterIsOnTop) {
  TwoNewsletters two;
  two.cut_off_correction();
  two.bbs.root.write("weekly.txt", newsletter_file("Issue 3", "cron's"));
  ASSERT_EQ(two.run({"--from", "weekly.txt", "--append"}).status, 0);
  const std::string plain = two.bbs.read("ZAZOVURO.BBS"), color = two.bbs.read("ZAZOVURO.CLR");
  const PipedOutcome run = two.run({"--correct", "--from", "KAVORN.SAV"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "kavorn: " + two.bbs.dos("ZAZOVURO.BBS") +
                            ": its newest newsletter is no longer the one this correction was made for (11-05-25); "
                            "nothing was changed. Without its marking line the file is an ordinary newsletter file, "
                            "for --from FILE --append\n");
  EXPECT_EQ(two.bbs.read("ZAZOVURO.BBS"), plain);
  EXPECT_EQ(two.bbs.read("ZAZOVURO.CLR"), color);
}

TEST(CorrectFrom, AppendAndOverwriteRefuseAMarkedFileNamingTheCommandThatFinishesIt) {
  TwoNewsletters two;
  two.cut_off_correction();
  for (const char* mode : {"--append", "--overwrite"}) {
    SCOPED_TRACE(mode);
    const PipedOutcome run = two.run({"--from", "KAVORN.SAV", mode, "ZAZOVURO"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors,
              "kavorn: KAVORN.SAV: the rescue file of a correction; finish it with: kavorn --correct --from "
              "KAVORN.SAV ZAZOVURO\n");
    EXPECT_TRUE(two.unchanged());
  }
}

TEST(CorrectFrom, APairWhoseHalvesBeginWithDifferentNewslettersIsRefused) {
  TwoNewsletters two;
  // The plain half a newsletter ahead, as a cut between the two halves of an Append leaves it.
  two.bbs.root.write("weekly.txt", newsletter_file("Issue 3", "cron's"));
  ASSERT_EQ(two.run({"--from", "weekly.txt", "--append"}).status, 0);
  two.bbs.root.write("NEWS/ZAZOVURO.CLR", two.color);
  const std::string plain = two.bbs.read("ZAZOVURO.BBS");
  two.bbs.root.write("fix.txt", newsletter_file("Issue 3", "put right"));
  const PipedOutcome run = two.run({"--correct", "--from", "fix.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "kavorn: " + two.bbs.dos("ZAZOVURO.CLR") +
                            ": its newest newsletter differs from the plain bulletin's in the subject; nothing was "
                            "changed\n");
  EXPECT_EQ(two.bbs.read("ZAZOVURO.BBS"), plain);
  EXPECT_EQ(two.bbs.read("ZAZOVURO.CLR"), two.color);
}

TEST(CorrectFrom, ABadFileIsStatus2AndNoNodeFileStatus1) {
  TwoNewsletters two;
  two.bbs.root.write("bad.txt", "#correction of 11-05-25 00000000\n" + std::string(31, 's') + "\n");
  PipedOutcome run = two.run({"--correct", "--from", "bad.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "kavorn: bad.txt:2: the subject has 31 characters, at most 30 fit\n")
      << "lines are counted in the file, the marking line included";
  EXPECT_TRUE(two.unchanged());
  ScratchDirectory empty;
  empty.write("fix.txt", "Fix\n");
  run = run_piped(empty.path, {kavorn_binary(), "--correct", "--from", "fix.txt"}, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "kavorn: SFNODE.DAT was not found\n");
}

// The node file's bytes in a run-time error line: an ESC, a code page 437 letter, a NUL and what follows it.
TEST(ErrorLines, ShowTheNodeFilesBytesAsTheirGlyphs) {
  ScratchDirectory bbs;
  bbs.write("SFNODE.DAT", node_record_with(std::string("NE\x1BW\x8E\x01S\0X\\", 10)));
  bbs.write("news.txt", "Subject\n");
  const PipedOutcome run = run_piped(bbs.path, {kavorn_binary(), "--from", "news.txt", "--overwrite"}, "");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.errors, "kavorn: Runtime error 003 at create NE\u2190W\u00C4\u263AS X\\ZAZOVURO.BBS.\n");
}

}  // namespace
