// A whole Append (or Overwrite) run at a real terminal, with each file operation of the
// bulletin pair made to fail in turn (strace fails the one call; a file size
// limit and leftover or misplaced files fail them for real). Every row must end
// with the DOS error number, say which operation on which file failed, leave
// the terminal as it was found, and keep every old newsletter whole, byte for
// byte, in the bulletin or in its temporary file. The next Append then either
// completes or stops at the leftover temporary file, touching nothing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "faults/terminal_checks.h"
#include "support/needed_tools.h"
#include "support/row_names.h"
#include "support/terminal_session.h"

namespace {

constexpr const char* kPlain = "ZAZOVURO.BBS";
constexpr const char* kColor = "ZAZOVURO.CLR";
constexpr const char* kPlainTemp = "BBS.TMP";
constexpr const char* kColorTemp = "CLR.TMP";
constexpr const char* kPlainNew = "BBS.NEW";
constexpr const char* kColorNew = "CLR.NEW";
const std::string kLeftover = "a leftover from a run that ended early\r\n";

struct FaultRow {
  const char* what;
  std::vector<std::string> watched;     // files in NEWS/ (or "" for NEWS itself) whose calls strace sees
  std::vector<std::string> injections;  // strace's inject= specifications; none: no strace
  int status;
  std::string operation;  // the location is this operation and the file below, as the program names it
  std::string file;
  Holds plain, plain_temp, color, color_temp;
  std::function<void(BbsWithOldPair&)> setup = nullptr;  // files set out before the run
  bool size_limited = false;                             // a file size limit stops the copy of the plain bulletin
  char choice = 'A';                                     // the menu choice: A for Append, O for Overwrite
};

// Names the row when it fails.
void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.what; }

using H = Holds;

const FaultRow kRows[] = {
    {"existence test of the plain bulletin", {kPlain}, {"openat:error=EACCES:when=1"}, 5, "open", kPlain,
     H::kOld, H::kNothing, H::kOld, H::kNothing},
    {"rename of the plain bulletin", {kPlain}, {"renameat2:error=EACCES"}, 5, "rename", kPlainTemp,
     H::kOld, H::kNothing, H::kOld, H::kNothing},
    {"rename without renameat2: the link fails", {kPlain}, {"renameat2:error=ENOSYS", "linkat:error=EPERM"}, 5,
     "rename", kPlainTemp, H::kOld, H::kNothing, H::kOld, H::kNothing},
    {"rename without renameat2: the old name can't be removed", {kPlain},
     {"renameat2:error=ENOSYS", "unlinkat:error=EACCES"}, 5, "rename", kPlainTemp,
     H::kOld, H::kOld, H::kOld, H::kNothing},
    {"create of the plain bulletin", {kPlain}, {"openat:error=EACCES:when=2"}, 5, "create", kPlain,
     H::kNothing, H::kOld, H::kOld, H::kNothing},
    {"create of the plain bulletin on a full disk", {kPlain}, {"openat:error=ENOSPC:when=2"}, 101, "create", kPlain,
     H::kNothing, H::kOld, H::kOld, H::kNothing},
    {"write of the new plain bulletin", {kPlain}, {"write:error=ENOSPC:when=1"}, 101, "write", kPlain,
     H::kPartOfNewThenOld, H::kOld, H::kOld, H::kNothing},
    {"open of BBS.TMP", {kPlainTemp}, {"openat:error=EACCES:when=1"}, 5, "open", kPlainTemp,
     H::kNew, H::kOld, H::kOld, H::kNothing},
    {"first read of BBS.TMP", {kPlainTemp}, {"read:error=EIO:when=1"}, 100, "read", kPlainTemp,
     H::kNew, H::kOld, H::kOld, H::kNothing},
    {"second read of BBS.TMP", {kPlainTemp}, {"read:error=EIO:when=2"}, 100, "read", kPlainTemp,
     H::kPartOfNewThenOld, H::kOld, H::kOld, H::kNothing},
    {"first write of the copy into the plain bulletin", {kPlain}, {"write:error=ENOSPC:when=2"}, 101, "write", kPlain,
     H::kPartOfNewThenOld, H::kOld, H::kOld, H::kNothing},
    {"last write of the copy into the plain bulletin", {kPlain}, {"write:error=EDQUOT:when=3"}, 101, "write", kPlain,
     H::kPartOfNewThenOld, H::kOld, H::kOld, H::kNothing},
    {"fsync of the plain bulletin", {kPlain}, {"fsync:error=EIO"}, 101, "fsync", kPlain,
     H::kNewThenOld, H::kOld, H::kOld, H::kNothing},
    {"fsync of the newsletter directory after the plain copy", {""}, {"fsync:error=EIO:when=1"}, 101, "fsync", kPlain,
     H::kNewThenOld, H::kOld, H::kOld, H::kNothing},
    {"close of BBS.TMP", {kPlainTemp}, {"close:error=EIO"}, 100, "close", kPlainTemp,
     H::kNewThenOld, H::kOld, H::kOld, H::kNothing},
    {"delete of BBS.TMP", {kPlainTemp}, {"unlinkat:error=EACCES"}, 5, "delete", kPlainTemp,
     H::kNewThenOld, H::kOld, H::kOld, H::kNothing},
    {"fsync of the newsletter directory after BBS.TMP is deleted", {""}, {"fsync:error=EIO:when=2"}, 101, "fsync",
     kPlain, H::kNewThenOld, H::kNothing, H::kOld, H::kNothing},
    {"close of the plain bulletin", {kPlain}, {"close:error=EIO:when=2"}, 101, "close", kPlain,
     H::kNewThenOld, H::kNothing, H::kOld, H::kNothing},

    {"existence test of the color bulletin", {kColor}, {"openat:error=EACCES:when=1"}, 5, "open", kColor,
     H::kNewThenOld, H::kNothing, H::kOld, H::kNothing},
    {"rename of the color bulletin", {kColor}, {"renameat2:error=EROFS"}, 5, "rename", kColorTemp,
     H::kNewThenOld, H::kNothing, H::kOld, H::kNothing},
    {"create of the color bulletin", {kColor}, {"openat:error=EPERM:when=2"}, 5, "create", kColor,
     H::kNewThenOld, H::kNothing, H::kNothing, H::kOld},
    {"write of the new color bulletin", {kColor}, {"write:error=ENOSPC:when=1"}, 101, "write", kColor,
     H::kNewThenOld, H::kNothing, H::kPartOfNewThenOld, H::kOld},
    {"open of CLR.TMP", {kColorTemp}, {"openat:error=EACCES:when=1"}, 5, "open", kColorTemp,
     H::kNewThenOld, H::kNothing, H::kNew, H::kOld},
    {"read of CLR.TMP", {kColorTemp}, {"read:error=EIO:when=2"}, 100, "read", kColorTemp,
     H::kNewThenOld, H::kNothing, H::kPartOfNewThenOld, H::kOld},
    {"write of the copy into the color bulletin", {kColor}, {"write:error=EFBIG:when=2"}, 101, "write", kColor,
     H::kNewThenOld, H::kNothing, H::kPartOfNewThenOld, H::kOld},
    {"fsync of the color bulletin", {kColor}, {"fsync:error=EIO"}, 101, "fsync", kColor,
     H::kNewThenOld, H::kNothing, H::kNewThenOld, H::kOld},
    {"fsync of the newsletter directory after the color copy", {""}, {"fsync:error=EIO:when=3"}, 101, "fsync", kColor,
     H::kNewThenOld, H::kNothing, H::kNewThenOld, H::kOld},
    {"close of CLR.TMP", {kColorTemp}, {"close:error=EIO"}, 100, "close", kColorTemp,
     H::kNewThenOld, H::kNothing, H::kNewThenOld, H::kOld},
    {"delete of CLR.TMP", {kColorTemp}, {"unlinkat:error=EBUSY"}, 5, "delete", kColorTemp,
     H::kNewThenOld, H::kNothing, H::kNewThenOld, H::kOld},
    {"fsync of the newsletter directory after CLR.TMP is deleted", {""}, {"fsync:error=EIO:when=4"}, 101, "fsync",
     kColor, H::kNewThenOld, H::kNothing, H::kNewThenOld, H::kNothing},
    {"close of the color bulletin", {kColor}, {"close:error=EIO:when=2"}, 101, "close", kColor,
     H::kNewThenOld, H::kNothing, H::kNewThenOld, H::kNothing},

    // Overwrite: the new bulletin is written whole beside the old one before it takes its place.
    {"Overwrite: the check that the plain bulletin may be written", {kPlain}, {"openat:error=EACCES:when=1"}, 5,
     "create", kPlain, H::kOld, H::kNothing, H::kOld, H::kNothing, nullptr, false, 'O'},
    {"Overwrite: create of BBS.NEW on a full disk", {kPlainNew}, {"openat:error=ENOSPC:when=1"}, 101, "create",
     kPlainNew, H::kOld, H::kNothing, H::kOld, H::kNothing, nullptr, false, 'O'},
    {"Overwrite: write of BBS.NEW", {kPlainNew}, {"write:error=ENOSPC:when=1"}, 101, "write", kPlainNew,
     H::kOld, H::kNothing, H::kOld, H::kNothing, nullptr, false, 'O'},
    {"Overwrite: fsync of BBS.NEW", {kPlainNew}, {"fsync:error=EIO:when=1"}, 101, "fsync", kPlainNew,
     H::kOld, H::kNothing, H::kOld, H::kNothing, nullptr, false, 'O'},
    {"Overwrite: rename of BBS.NEW over the plain bulletin", {kPlainNew}, {"renameat:error=EACCES"}, 5, "rename",
     kPlain, H::kOld, H::kNothing, H::kOld, H::kNothing, nullptr, false, 'O'},
    {"Overwrite: fsync of the newsletter directory after the switch", {""}, {"fsync:error=EIO:when=1"}, 101, "fsync",
     kPlain, H::kNew, H::kNothing, H::kOld, H::kNothing, nullptr, false, 'O'},
    {"Overwrite: close of the plain bulletin", {kPlain}, {"close:error=EIO:when=2"}, 101, "close", kPlain,
     H::kNew, H::kNothing, H::kOld, H::kNothing, nullptr, false, 'O'},
    {"Overwrite: rename of CLR.NEW over the color bulletin", {kColorNew}, {"renameat:error=EROFS"}, 5, "rename",
     kColor, H::kNew, H::kNothing, H::kOld, H::kNothing, nullptr, false, 'O'},

    {"a file size limit reached while copying into the plain bulletin", {}, {}, 101, "write", kPlain,
     H::kPartOfNewThenOld, H::kOld, H::kOld, H::kNothing, nullptr, true},
    {"a directory in the plain bulletin's place", {}, {}, 5, "open", kPlain,
     H::kDirectory, H::kNothing, H::kOld, H::kNothing,
     [](BbsWithOldPair& bbs) {
       std::filesystem::remove(bbs.news(kPlain));
       std::filesystem::create_directory(bbs.news(kPlain));
     }},
    {"a leftover BBS.TMP", {}, {}, 5, "rename", kPlainTemp, H::kOld, H::kOld, H::kOld, H::kNothing,
     [](BbsWithOldPair& bbs) { bbs.root.write("NEWS/BBS.TMP", kLeftover); }},
    {"a leftover BBS.TMP beside a missing plain bulletin", {}, {}, 5, "rename", kPlainTemp,
     H::kNothing, H::kOld, H::kOld, H::kNothing,
     [](BbsWithOldPair& bbs) { std::filesystem::rename(bbs.news(kPlain), bbs.news(kPlainTemp)); }},
    {"a leftover CLR.TMP", {}, {}, 5, "rename", kColorTemp, H::kNewThenOld, H::kNothing, H::kOld, H::kOld,
     [](BbsWithOldPair& bbs) { bbs.root.write("NEWS/CLR.TMP", kLeftover); }},
};

class FileFault : public ::testing::TestWithParam<FaultRow> {};

using Snapshot = std::map<std::string, std::string>;

// Every file in NEWS/ and its bytes, to prove a later run left them alone.
Snapshot snapshot(const BbsWithOldPair& bbs) {
  Snapshot files;
  for (const auto& entry : std::filesystem::directory_iterator(bbs.news("")))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = bbs.read(entry.path().filename().string());
  return files;
}

// The files whose bytes differ, with their sizes; empty when the two are the same.
std::string differences(const Snapshot& before, const Snapshot& after) {
  std::string out;
  auto size_in = [](const Snapshot& s, const std::string& name) {
    const auto found = s.find(name);
    return found == s.end() ? std::string("none") : std::to_string(found->second.size()) + " bytes";
  };
  Snapshot all = before;
  all.insert(after.begin(), after.end());
  for (const auto& [name, ignored] : all) {
    const auto b = before.find(name), a = after.find(name);
    if (b == before.end() || a == after.end() || b->second != a->second)
      out += name + ": " + size_in(before, name) + " before, " + size_in(after, name) + " after; ";
  }
  return out;
}

// What a temporary file's old content is in a row: the leftover when one was set out.
std::string old_of_temp(const BbsWithOldPair& bbs, const std::string& temp, const std::string& old,
                        const std::string& before_run) {
  return before_run.empty() ? old : (bbs.exists(temp) ? before_run : old);
}

TEST_P(FileFault, EndsWithItsErrorAndKeepsTheOldNewsletters) {
  const FaultRow& row = GetParam();
  if (!row.injections.empty() && std::string(STRACE_BINARY).empty()) GTEST_SKIP() << tool_not_found("strace");
  BbsWithOldPair bbs(old_newsletters(100000, "Plain"), old_newsletters(90000, "Color"));
  const FreshPair& fresh = fresh_pair();
  if (row.setup) row.setup(bbs);
  const std::string plain_temp_before = bbs.exists(kPlainTemp) ? bbs.read(kPlainTemp) : "";
  const std::string color_temp_before = bbs.exists(kColorTemp) ? bbs.read(kColorTemp) : "";

  std::vector<std::string> command = {kavorn_binary()};
  if (!row.injections.empty()) {
    std::vector<std::string> watched;
    for (const std::string& name : row.watched) {
      std::string path = bbs.news(name).string();
      if (name.empty()) path.pop_back();  // NEWS itself, without its trailing slash
      watched.push_back(path);
      // Calls made through the opened newsletter directory name the file alone.
      if (!name.empty()) watched.push_back(name);
    }
    command = under_strace(watched, row.injections);
  }
  if (row.size_limited) {
    const std::size_t limit = fresh.plain.size() + 70000;
    command.insert(command.begin(), {"/usr/bin/prlimit", "--fsize=" + std::to_string(limit)});
  }
  TerminalSession session({bbs.root.path, {}, command, {}, 80, 25, {}});
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  session.send_bytes(keys_of_run(row.choice, '\r'));
  EXPECT_EQ(session.exit_status(), row.status) << session.picture();
  ASSERT_TRUE(session.wait_for_text("EXIT:")) << session.picture();

  // The message, read across the rows it wraps over.
  const std::string message = runtime_error_message(row.status, row.operation + " " + bbs.dos(row.file));
  EXPECT_NE(session.joined().find(message), std::string::npos) << message << "\n" << session.picture();

  expect_terminal_as_found(session);

  const std::string plain_temp_old = old_of_temp(bbs, kPlainTemp, bbs.old_plain, plain_temp_before);
  const std::string color_temp_old = old_of_temp(bbs, kColorTemp, bbs.old_color, color_temp_before);
  // A new bulletin that was not switched in is gone: only a power cut leaves one.
  EXPECT_FALSE(bbs.exists(kPlainNew));
  EXPECT_FALSE(bbs.exists(kColorNew));
  for (const std::string& problem : {check_file(bbs, kPlain, row.plain, bbs.old_plain, fresh.plain),
                                     check_file(bbs, kPlainTemp, row.plain_temp, plain_temp_old, fresh.plain),
                                     check_file(bbs, kColor, row.color, bbs.old_color, fresh.color),
                                     check_file(bbs, kColorTemp, row.color_temp, color_temp_old, fresh.color)})
    EXPECT_EQ(problem, "");

  // The next Append: stopped at a leftover temporary file with nothing touched, or whole.
  if (row.plain == Holds::kDirectory) return;
  const auto before = snapshot(bbs);
  const PipedOutcome next = run_piped(bbs.root.path, {kavorn_binary()}, keys_of_run('A', '\n'));
  if (bbs.exists(kPlainTemp) && before.count(kPlainTemp)) {
    EXPECT_EQ(next.status, 5);
    EXPECT_EQ(differences(before, snapshot(bbs)), "") << "the next Append touched the files";
  } else if (before.count(kColorTemp)) {
    EXPECT_EQ(next.status, 5);
    auto after = snapshot(bbs);
    EXPECT_EQ(after[kPlain], fresh.plain + before.at(kPlain)) << "the plain bulletin is appended to first";
    after[kPlain] = before.at(kPlain);
    EXPECT_EQ(differences(before, after), "") << "the color bulletin and CLR.TMP are left alone";
  } else {
    EXPECT_EQ(next.status, 0) << next.errors;
  }
}

INSTANTIATE_TEST_SUITE_P(EachOperation, FileFault, ::testing::ValuesIn(kRows), numbered_row_name<FaultRow>);

}  // namespace
