// kavorn --repair on every leftover state a cut can leave of an Append, a
// correction and an Overwrite, in the order the program writes them today and
// in the order that keeps BBS.TMP until the .CLR is written (Append) and
// switches both .NEW files only once both are written (Overwrite); and on states
// it can't place, which it reports and leaves. The pairs are written by the real
// program; each state is laid out by hand from them.
//
// After a repair that ends with 0 the pair is one the program could have left
// (the old pair, or the new one), every newsletter taken out is in a rescue file,
// feeding that file back finishes the run that was cut off, and a second repair
// changes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "support/row_names.h"
#include "support/shell_tools.h"

namespace {

std::string newsletter_file(const std::string& subject) {
  std::string text = subject + "\n";
  for (int n = 1; n <= 14; ++n) text += subject + ", line " + std::to_string(n) + "\n";
  return text;
}

// The length of the first 24 lines of a bulletin, each ended by CR LF: its newest newsletter.
std::size_t newest_length(const std::string& bulletin) {
  std::size_t at = 0;
  for (int line = 0; line < 24; ++line) at = bulletin.find("\r\n", at) + 2;
  return at;
}

// The pairs the states are made of, each written by the program itself.
struct Pairs {
  std::map<std::string, std::string> file;  // "old plain", "new color", ... -> the bytes

  // Runs the program on a BBS holding `plain` and `color` and gives back the pair it leaves.
  static std::pair<std::string, std::string> written(const std::string& plain, const std::string& color,
                                                     const std::vector<std::string>& arguments,
                                                     const std::string& text) {
    BbsWithOldPair bbs(plain, color);
    bbs.root.write("news.txt", text);
    std::vector<std::string> command = {kavorn_binary()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const PipedOutcome run = run_piped(bbs.root.path, command, "");
    EXPECT_EQ(run.status, 0) << run.errors;
    return {bbs.read("ZAZOVURO.BBS"), bbs.read("ZAZOVURO.CLR")};
  }

  Pairs() {
    const auto first = written("", "", {"--from", "news.txt", "--overwrite"}, newsletter_file("First news"));
    const auto old = written(first.first, first.second, {"--from", "news.txt", "--append"}, newsletter_file("Second news"));
    const auto fresh = written(old.first, old.second, {"--from", "news.txt", "--append"}, newsletter_file("Third news"));
    const auto alone = written(old.first, old.second, {"--from", "news.txt", "--overwrite"}, newsletter_file("Third news"));
    const auto corrected = written(old.first, old.second, {"--correct", "--from", "news.txt"},
                                   newsletter_file("Second news, corrected"));
    const auto other = written("", "", {"--from", "news.txt", "--overwrite"}, newsletter_file("Another pair's news"));
    file = {{"old plain", old.first},         {"old color", old.second},
            {"new plain", fresh.first},       {"new color", fresh.second},
            {"alone plain", alone.first},     {"alone color", alone.second},
            {"corrected plain", corrected.first}, {"corrected color", corrected.second},
            {"other plain", other.first},     {"nothing", ""},
            {"first plain", first.first},     {"first color", first.second},
            {"100 KB of zeros", std::string(100 * 1024, '\0')}};
    // What a cut leaves of a file being written: a beginning of it, and zeros where the last write did not reach.
    for (const char* half : {"plain", "color"}) {
      const std::string h = half;
      const std::string& appended = file["new " + h];
      const std::string& correction = file["corrected " + h];
      const std::size_t newest = newest_length(appended);
      file["half of the newest " + h] = appended.substr(0, newest / 2);
      file["zeros for the newest " + h] = std::string(newest, '\0');
      file["the newest and half the copy " + h] = appended.substr(0, newest + (appended.size() - newest) / 2);
      file["the newest, some copy, zeros " + h] =
          appended.substr(0, newest + 40) + std::string(appended.size() - newest - 40, '\0');
      file["the newest alone " + h] = appended.substr(0, newest);
      // Far enough into the copy to be past the frame every newsletter opens with.
      file["a correction and half the rest " + h] = correction.substr(0, newest_length(correction) + 400);
    }
  }
};

const Pairs& pairs() {
  static const Pairs made;
  return made;
}

struct RepairCase {
  const char* what;
  std::map<std::string, std::string> state;  // file in NEWS/ -> which bytes (a key of Pairs)
  int status;
  const char* plain_after;  // which bytes the pair holds afterwards (status 0), or nullptr: as it was
  const char* color_after;
  const char* rescued;      // the command that finishes the cut-off run from the rescue file, or nullptr: none
  const char* finished_plain;  // and the pair it gives
  const char* finished_color;
};

void PrintTo(const RepairCase& c, std::ostream* out) { *out << c.what; }

// The newsletter directory's files and their bytes.
std::map<std::string, std::string> news_files(const BbsWithOldPair& bbs) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(bbs.news("")))
    files[entry.path().filename().string()] = file_contents(entry.path());
  return files;
}

// The rescue files in the starting directory.
std::vector<std::string> rescue_files(const BbsWithOldPair& bbs) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(bbs.root.path))
    if (entry.path().filename().string().rfind("KAVORN.S", 0) == 0) names.push_back(entry.path().filename().string());
  return names;
}

class Repair : public testing::TestWithParam<RepairCase> {};

TEST_P(Repair, PutsThePairRightOrLeavesItAndSaysWhy) {
  const RepairCase& c = GetParam();
  const Pairs& p = pairs();
  BbsWithOldPair bbs("", "");
  std::filesystem::remove(bbs.news("ZAZOVURO.BBS"));
  std::filesystem::remove(bbs.news("ZAZOVURO.CLR"));
  for (const auto& [name, which] : c.state) bbs.root.write("NEWS/" + name, p.file.at(which));
  const std::map<std::string, std::string> before = news_files(bbs);

  const PipedOutcome run = run_piped(bbs.root.path, {kavorn_binary(), "--repair"}, "");
  ASSERT_EQ(run.status, c.status) << run.output << run.errors;
  if (c.plain_after == nullptr) {
    EXPECT_EQ(news_files(bbs), before) << "nothing may change";
    EXPECT_TRUE(rescue_files(bbs).empty());
    EXPECT_NE(run.errors.find("nothing was changed"), std::string::npos) << run.errors;
    EXPECT_NE(run.output.find("left as it is: "), std::string::npos) << run.output;
    return;
  }
  const std::map<std::string, std::string> after = {{"ZAZOVURO.BBS", p.file.at(c.plain_after)},
                                                    {"ZAZOVURO.CLR", p.file.at(c.color_after)}};
  EXPECT_EQ(news_files(bbs), after) << run.output;
  EXPECT_EQ(run.errors, "");
  EXPECT_NE(run.output.find(before == after ? "agree; nothing was changed" : "agree now"), std::string::npos)
      << run.output;

  // A second repair finds a consistent pair and changes nothing.
  const PipedOutcome again = run_piped(bbs.root.path, {kavorn_binary(), "--repair"}, "");
  EXPECT_EQ(again.status, 0) << again.output << again.errors;
  EXPECT_EQ(news_files(bbs), after);
  EXPECT_NE(again.output.find("agree; nothing was changed"), std::string::npos) << again.output;

  const std::vector<std::string> rescues = rescue_files(bbs);
  if (c.rescued == nullptr) {
    EXPECT_TRUE(rescues.empty()) << "nothing was taken out, so nothing is saved";
    return;
  }
  ASSERT_EQ(rescues, std::vector<std::string>{"KAVORN.SAV"}) << "each newsletter taken out is saved once";
  std::string command = c.rescued;
  command.replace(command.find("KAVORN.SAV"), 10, (bbs.root.path / "KAVORN.SAV").string());
  EXPECT_NE(run.output.find("; to finish the run that was cut off: kavorn " + command + "\n"), std::string::npos)
      << run.output;
  const PipedOutcome finish = run_piped(bbs.root.path, {"/bin/sh", "-c", std::string(kavorn_binary()) + " " + c.rescued}, "");
  EXPECT_EQ(finish.status, 0) << finish.errors;
  EXPECT_EQ(news_files(bbs), (std::map<std::string, std::string>{{"ZAZOVURO.BBS", p.file.at(c.finished_plain)},
                                                                 {"ZAZOVURO.CLR", p.file.at(c.finished_color)}}))
      << "the rescue file finishes what the cut-off run began";
}

const char* const kAppendAgain = "--from KAVORN.SAV --append";
const char* const kOverwriteAgain = "--from KAVORN.SAV --overwrite";
const char* const kCorrectAgain = "--correct --from KAVORN.SAV";

INSTANTIATE_TEST_SUITE_P(
    LeftoverStates, Repair,
    testing::Values(
        RepairCase{"a consistent pair", {{"ZAZOVURO.BBS", "old plain"}, {"ZAZOVURO.CLR", "old color"}}, 0,
                   "old plain", "old color", nullptr, nullptr, nullptr},
        RepairCase{"a consistent pair after an Append", {{"ZAZOVURO.BBS", "new plain"}, {"ZAZOVURO.CLR", "new color"}}, 0,
                   "new plain", "new color", nullptr, nullptr, nullptr},
        // Append, the plain half: cut after the rename, while writing the newest, while copying, before the delete.
        RepairCase{"Append cut after the plain rename", {{"BBS.TMP", "old plain"}, {"ZAZOVURO.CLR", "old color"}}, 0,
                   "old plain", "old color", nullptr, nullptr, nullptr},
        RepairCase{"Append cut with the plain bulletin made, empty",
                   {{"ZAZOVURO.BBS", "nothing"}, {"BBS.TMP", "old plain"}, {"ZAZOVURO.CLR", "old color"}},
                   0, "old plain", "old color", nullptr, nullptr, nullptr},
        RepairCase{"Append cut with the newest newsletter half written",
                   {{"ZAZOVURO.BBS", "half of the newest plain"}, {"BBS.TMP", "old plain"}, {"ZAZOVURO.CLR", "old color"}},
                   0, "old plain", "old color", nullptr, nullptr, nullptr},
        RepairCase{"Append cut with the newest newsletter written as zeros",
                   {{"ZAZOVURO.BBS", "zeros for the newest plain"}, {"BBS.TMP", "old plain"}, {"ZAZOVURO.CLR", "old color"}},
                   0, "old plain", "old color", nullptr, nullptr, nullptr},
        RepairCase{"Append cut with the size of a long copy on the disk and none of its data",
                   {{"ZAZOVURO.BBS", "100 KB of zeros"}, {"BBS.TMP", "old plain"}, {"ZAZOVURO.CLR", "old color"}},
                   0, "old plain", "old color", nullptr, nullptr, nullptr},
        RepairCase{"Append cut with the newest newsletter and no copy yet",
                   {{"ZAZOVURO.BBS", "the newest alone plain"}, {"BBS.TMP", "old plain"}, {"ZAZOVURO.CLR", "old color"}},
                   0, "old plain", "old color", kAppendAgain, "new plain", "new color"},
        RepairCase{"Append cut halfway through the plain copy",
                   {{"ZAZOVURO.BBS", "the newest and half the copy plain"}, {"BBS.TMP", "old plain"},
                    {"ZAZOVURO.CLR", "old color"}},
                   0, "old plain", "old color", kAppendAgain, "new plain", "new color"},
        RepairCase{"Append cut in the plain copy, zeros where a write did not reach",
                   {{"ZAZOVURO.BBS", "the newest, some copy, zeros plain"}, {"BBS.TMP", "old plain"},
                    {"ZAZOVURO.CLR", "old color"}},
                   0, "old plain", "old color", kAppendAgain, "new plain", "new color"},
        RepairCase{"Append cut before BBS.TMP was deleted",
                   {{"ZAZOVURO.BBS", "new plain"}, {"BBS.TMP", "old plain"}, {"ZAZOVURO.CLR", "old color"}}, 0,
                   "old plain", "old color", kAppendAgain, "new plain", "new color"},
        // Append, the color half, with the plain one done and BBS.TMP deleted (today's order).
        RepairCase{"Append cut before the color rename", {{"ZAZOVURO.BBS", "new plain"}, {"ZAZOVURO.CLR", "old color"}},
                   0, "old plain", "old color", kAppendAgain, "new plain", "new color"},
        RepairCase{"Append cut after the color rename", {{"ZAZOVURO.BBS", "new plain"}, {"CLR.TMP", "old color"}}, 0,
                   "old plain", "old color", kAppendAgain, "new plain", "new color"},
        RepairCase{"Append cut halfway through the color copy",
                   {{"ZAZOVURO.BBS", "new plain"}, {"ZAZOVURO.CLR", "the newest and half the copy color"},
                    {"CLR.TMP", "old color"}},
                   0, "old plain", "old color", kAppendAgain, "new plain", "new color"},
        RepairCase{"Append cut with the newest color newsletter half written",
                   {{"ZAZOVURO.BBS", "new plain"}, {"ZAZOVURO.CLR", "half of the newest color"}, {"CLR.TMP", "old color"}},
                   0, "old plain", "old color", kAppendAgain, "new plain", "new color"},
        RepairCase{"Append cut before CLR.TMP was deleted",
                   {{"ZAZOVURO.BBS", "new plain"}, {"ZAZOVURO.CLR", "new color"}, {"CLR.TMP", "old color"}}, 0,
                   "new plain", "new color", nullptr, nullptr, nullptr},
        // Append keeping BBS.TMP until the .CLR is written and synced.
        RepairCase{"Append with BBS.TMP kept, cut after the color rename",
                   {{"ZAZOVURO.BBS", "new plain"}, {"BBS.TMP", "old plain"}, {"CLR.TMP", "old color"}}, 0, "old plain",
                   "old color", kAppendAgain, "new plain", "new color"},
        RepairCase{"Append with BBS.TMP kept, cut in the color copy",
                   {{"ZAZOVURO.BBS", "new plain"}, {"BBS.TMP", "old plain"},
                    {"ZAZOVURO.CLR", "the newest, some copy, zeros color"}, {"CLR.TMP", "old color"}},
                   0, "old plain", "old color", kAppendAgain, "new plain", "new color"},
        RepairCase{"Append with BBS.TMP kept, cut before the color rename",
                   {{"ZAZOVURO.BBS", "new plain"}, {"BBS.TMP", "old plain"}, {"ZAZOVURO.CLR", "old color"}}, 0,
                   "old plain", "old color", kAppendAgain, "new plain", "new color"},
        RepairCase{"Append with BBS.TMP kept, cut before either temporary was deleted",
                   {{"ZAZOVURO.BBS", "new plain"}, {"BBS.TMP", "old plain"}, {"ZAZOVURO.CLR", "new color"},
                    {"CLR.TMP", "old color"}},
                   0, "new plain", "new color", nullptr, nullptr, nullptr},
        RepairCase{"Append with BBS.TMP kept, cut between the two deletes",
                   {{"ZAZOVURO.BBS", "new plain"}, {"ZAZOVURO.CLR", "new color"}, {"CLR.TMP", "old color"}}, 0,
                   "new plain", "new color", nullptr, nullptr, nullptr},
        // A correction: Append leaving out the newsletter it replaces.
        RepairCase{"a correction cut in the plain copy",
                   {{"ZAZOVURO.BBS", "a correction and half the rest plain"}, {"BBS.TMP", "old plain"},
                    {"ZAZOVURO.CLR", "old color"}},
                   0, "old plain", "old color", kCorrectAgain, "corrected plain", "corrected color"},
        RepairCase{"a correction with BBS.TMP kept, cut before the color rename",
                   {{"ZAZOVURO.BBS", "corrected plain"}, {"BBS.TMP", "old plain"}, {"ZAZOVURO.CLR", "old color"}}, 0,
                   "old plain", "old color", kCorrectAgain, "corrected plain", "corrected color"},
        RepairCase{"a correction with both temporaries kept, both halves written",
                   {{"ZAZOVURO.BBS", "corrected plain"}, {"BBS.TMP", "old plain"}, {"ZAZOVURO.CLR", "corrected color"},
                    {"CLR.TMP", "old color"}},
                   0, "corrected plain", "corrected color", nullptr, nullptr, nullptr},
        // Overwrite, today's order: BBS.NEW written, synced and switched in, then CLR.NEW.
        RepairCase{"Overwrite cut while writing BBS.NEW",
                   {{"ZAZOVURO.BBS", "old plain"}, {"BBS.NEW", "half of the newest plain"}, {"ZAZOVURO.CLR", "old color"}},
                   0, "old plain", "old color", nullptr, nullptr, nullptr},
        RepairCase{"Overwrite cut with BBS.NEW written, not switched in",
                   {{"ZAZOVURO.BBS", "old plain"}, {"BBS.NEW", "alone plain"}, {"ZAZOVURO.CLR", "old color"}}, 0,
                   "old plain", "old color", kOverwriteAgain, "alone plain", "alone color"},
        RepairCase{"Overwrite cut with CLR.NEW written, not switched in",
                   {{"ZAZOVURO.BBS", "alone plain"}, {"ZAZOVURO.CLR", "old color"}, {"CLR.NEW", "alone color"}}, 0,
                   "alone plain", "alone color", nullptr, nullptr, nullptr},
        // Overwrite switching both only once both are written, by exchanging names.
        RepairCase{"Overwrite cut with both .NEW files written",
                   {{"ZAZOVURO.BBS", "old plain"}, {"BBS.NEW", "alone plain"}, {"ZAZOVURO.CLR", "old color"},
                    {"CLR.NEW", "alone color"}},
                   0, "alone plain", "alone color", nullptr, nullptr, nullptr},
        RepairCase{"Overwrite cut while writing CLR.NEW",
                   {{"ZAZOVURO.BBS", "old plain"}, {"BBS.NEW", "alone plain"}, {"ZAZOVURO.CLR", "old color"},
                    {"CLR.NEW", "half of the newest color"}},
                   0, "old plain", "old color", kOverwriteAgain, "alone plain", "alone color"},
        RepairCase{"Overwrite cut after the plain exchange",
                   {{"ZAZOVURO.BBS", "alone plain"}, {"BBS.NEW", "old plain"}, {"ZAZOVURO.CLR", "old color"},
                    {"CLR.NEW", "alone color"}},
                   0, "alone plain", "alone color", nullptr, nullptr, nullptr},
        RepairCase{"Overwrite cut after both exchanges",
                   {{"ZAZOVURO.BBS", "alone plain"}, {"BBS.NEW", "old plain"}, {"ZAZOVURO.CLR", "alone color"},
                    {"CLR.NEW", "old color"}},
                   0, "alone plain", "alone color", nullptr, nullptr, nullptr},
        RepairCase{"Overwrite cut between the two deletes",
                   {{"ZAZOVURO.BBS", "alone plain"}, {"ZAZOVURO.CLR", "alone color"}, {"CLR.NEW", "old color"}}, 0,
                   "alone plain", "alone color", nullptr, nullptr, nullptr},
        RepairCase{"the color half a newsletter ahead", {{"ZAZOVURO.BBS", "old plain"}, {"ZAZOVURO.CLR", "new color"}},
                   0, "old plain", "old color", kAppendAgain, "new plain", "new color"},
        // A pair of one newsletter each and a pair of .NEW files of one newsletter each: the cut may have
        // come before the switch or after it, so the .NEW pair goes in and the other is saved.
        RepairCase{"Overwrite onto a pair of one newsletter, cut after both exchanges",
                   {{"ZAZOVURO.BBS", "alone plain"}, {"BBS.NEW", "first plain"}, {"ZAZOVURO.CLR", "alone color"},
                    {"CLR.NEW", "first color"}},
                   0, "first plain", "first color", kOverwriteAgain, "alone plain", "alone color"},
        // What can't be placed is reported and left.
        RepairCase{"another pair's BBS.TMP beside a whole pair",
                   {{"ZAZOVURO.BBS", "old plain"}, {"BBS.TMP", "other plain"}, {"ZAZOVURO.CLR", "old color"}}, 1, nullptr,
                   nullptr, nullptr, nullptr, nullptr},
        RepairCase{"a plain bulletin torn where no temporary file is",
                   {{"ZAZOVURO.BBS", "half of the newest plain"}, {"ZAZOVURO.CLR", "old color"}}, 1, nullptr,
                   nullptr, nullptr, nullptr, nullptr},
        RepairCase{"two halves with different newsletters on top",
                   {{"ZAZOVURO.BBS", "old plain"}, {"ZAZOVURO.CLR", "alone color"}}, 1, nullptr, nullptr, nullptr, nullptr,
                   nullptr},
        RepairCase{"Overwrite's plain half switched in with no CLR.NEW to follow",
                   {{"ZAZOVURO.BBS", "alone plain"}, {"ZAZOVURO.CLR", "old color"}, {"CLR.NEW", "half of the newest color"}},
                   1, nullptr, nullptr, nullptr, nullptr, nullptr},
        RepairCase{"the color bulletin missing", {{"ZAZOVURO.BBS", "old plain"}}, 1, nullptr, nullptr, nullptr, nullptr,
                   nullptr}),
    numbered_row_name<RepairCase>);

// A link, a FIFO or a second hard link among the names is no file the repair may touch.
TEST(RepairRefuses, ANameThatIsNoPlainFileOfItsOwn) {
  const Pairs& p = pairs();
  BbsWithOldPair bbs(p.file.at("new plain"), p.file.at("old color"));
  bbs.root.write("outside", p.file.at("old plain"));
  std::filesystem::create_symlink(bbs.root.path / "outside", bbs.news("BBS.TMP"));
  const PipedOutcome run = run_piped(bbs.root.path, {kavorn_binary(), "--repair"}, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "kavorn: " + bbs.dos("BBS.TMP") + " is not a plain file of its own; nothing was changed\n");
  EXPECT_EQ(bbs.read("ZAZOVURO.BBS"), p.file.at("new plain"));
  EXPECT_TRUE(std::filesystem::is_symlink(bbs.news("BBS.TMP")));
}

// kavorn-node's strays beside the node file go, in any letter case of the node file's name; nothing else does.
TEST(RepairRemoves, OnlyTheStraysOfACutOffKavornNode) {
  const Pairs& p = pairs();
  BbsWithOldPair bbs(p.file.at("old plain"), p.file.at("old color"));
  for (const char* name : {"SFNODE.DAT.kavorn-node-a1B2c3", "sfnode.dat.kavorn-node-ZZZZZZ", "SFNODE.DAT.AbC123",
                           "SFNODE.DAT.kavorn-node-abc", "SFNODE.DAT.kavorn-node-abcdef.bak", "NOTES.kavorn-node-abcdef"})
    bbs.root.write(name, "a record\n");
  const PipedOutcome run = run_piped(bbs.root.path, {kavorn_binary(), "--repair"}, "");
  EXPECT_EQ(run.status, 0) << run.errors;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(bbs.root.path))
    if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"NOTES.kavorn-node-abcdef", "SFNODE.DAT", "SFNODE.DAT.AbC123",
                                            "SFNODE.DAT.kavorn-node-abc", "SFNODE.DAT.kavorn-node-abcdef.bak"}));
  EXPECT_NE(run.output.find("removed SFNODE.DAT.kavorn-node-a1B2c3, left by a cut-off kavorn-node\n"), std::string::npos)
      << run.output;
}

// While another run holds the newsletter directory's lock, the repair waits and changes nothing;
// once it is let go, the repair goes on.
TEST(RepairWaits, ForTheRunThatHoldsTheNewsletterDirectory) {
  const Pairs& p = pairs();
  BbsWithOldPair bbs(p.file.at("new plain"), p.file.at("old color"));
  const int directory = open(bbs.news("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  ASSERT_EQ(flock(directory, LOCK_EX), 0);
  std::future<PipedOutcome> repair = std::async(std::launch::async, [&bbs] {
    return run_piped(bbs.root.path, {kavorn_binary(), "--repair"}, "");
  });
  EXPECT_EQ(repair.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(bbs.read("ZAZOVURO.BBS"), p.file.at("new plain")) << "nothing is changed while another run writes";
  close(directory);
  const PipedOutcome run = repair.get();
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(bbs.read("ZAZOVURO.BBS"), p.file.at("old plain"));
}

TEST(RepairRefuses, WithoutANodeFileStatus1) {
  ScratchDirectory bbs;
  const PipedOutcome run = run_piped(bbs.path, {kavorn_binary(), "--repair"}, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "kavorn: SFNODE.DAT was not found\n");
}

}  // namespace
