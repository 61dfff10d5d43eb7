// A whole Append (or Overwrite) run at a real terminal, with each file operation of the
// bulletin pair made to fail in turn, in either file of the pair (strace fails the one call; a
// file size limit and leftover or misplaced files fail them for real). Every row must end with
// the DOS error number, say which operation on which file failed, leave the terminal as it was
// found, and leave both bulletins byte for byte as they were before the run, with no temporary
// file: a failure the program sees after it changed something puts the pair back. The rescue
// file fed back through --from then writes the pair the run would have written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "faults/terminal_checks.h"
#include "support/needed_tools.h"
#include "support/row_names.h"
#include "support/shell_tools.h"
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
  std::function<void(BbsWithOldPair&)> setup = nullptr;  // files set out before the run, left as they are
  bool size_limited = false;                             // a file size limit stops the copy of the plain bulletin
  char choice = 'A';                                     // the menu choice: A for Append, O for Overwrite
};

// Names the row when it fails.
void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.what; }

void leave_plain_read_only(BbsWithOldPair& bbs) { chmod(bbs.news(kPlain).c_str(), 0444); }

const FaultRow kRows[] = {
    // Append: everything that can refuse either file is looked at first.
    {"existence test of the plain bulletin", {kPlain}, {"openat:error=EACCES:when=1"}, 5, "open", kPlain},
    {"existence test of the color bulletin", {kColor}, {"openat:error=EACCES:when=1"}, 5, "open", kColor},
    // Then the plain bulletin is written, its old content kept in BBS.TMP.
    {"rename of the plain bulletin", {kPlain}, {"renameat2:error=EACCES"}, 5, "rename", kPlainTemp},
    {"rename without renameat2: the link fails", {kPlain}, {"renameat2:error=ENOSYS", "linkat:error=EPERM"}, 5,
     "rename", kPlainTemp},
    {"rename without renameat2: the old name can't be removed", {kPlain},
     {"renameat2:error=ENOSYS", "unlinkat:error=EACCES"}, 5, "rename", kPlainTemp},
    {"create of the plain bulletin", {kPlain}, {"openat:error=EACCES:when=2"}, 5, "create", kPlain},
    {"create of the plain bulletin on a full disk", {kPlain}, {"openat:error=ENOSPC:when=2"}, 101, "create", kPlain},
    {"write of the new plain bulletin", {kPlain}, {"write:error=ENOSPC:when=1"}, 101, "write", kPlain},
    {"open of BBS.TMP", {kPlainTemp}, {"openat:error=EACCES:when=1"}, 5, "open", kPlainTemp},
    {"first read of BBS.TMP", {kPlainTemp}, {"read:error=EIO:when=1"}, 100, "read", kPlainTemp},
    {"second read of BBS.TMP", {kPlainTemp}, {"read:error=EIO:when=2"}, 100, "read", kPlainTemp},
    {"first write of the copy into the plain bulletin", {kPlain}, {"write:error=ENOSPC:when=2"}, 101, "write", kPlain},
    {"last write of the copy into the plain bulletin", {kPlain}, {"write:error=EDQUOT:when=3"}, 101, "write", kPlain},
    {"close of BBS.TMP", {kPlainTemp}, {"close:error=EIO:when=1"}, 100, "close", kPlainTemp},
    {"fsync of the plain bulletin", {kPlain}, {"fsync:error=EIO"}, 101, "fsync", kPlain},
    // Then the color bulletin; its copy runs beside the plain bulletin's.
    {"rename of the color bulletin", {kColor}, {"renameat2:error=EROFS:when=1"}, 5, "rename", kColorTemp},
    {"create of the color bulletin", {kColor}, {"openat:error=EPERM:when=2"}, 5, "create", kColor},
    {"write of the new color bulletin", {kColor}, {"write:error=ENOSPC:when=1"}, 101, "write", kColor},
    {"open of CLR.TMP", {kColorTemp}, {"openat:error=EACCES:when=1"}, 5, "open", kColorTemp},
    {"read of CLR.TMP", {kColorTemp}, {"read:error=EIO:when=2"}, 100, "read", kColorTemp},
    {"first reads of both temporary files at once: the plain bulletin's failure is told", {kPlainTemp, kColorTemp},
     {"read:error=EIO:when=1"}, 100, "read", kPlainTemp},
    {"write of the copy into the color bulletin", {kColor}, {"write:error=EFBIG:when=2"}, 101, "write", kColor},
    {"close of CLR.TMP", {kColorTemp}, {"close:error=EIO:when=1"}, 100, "close", kColorTemp},
    {"fsync of the color bulletin", {kColor}, {"fsync:error=EIO"}, 101, "fsync", kColor},
    {"fsync of the newsletter directory after both copies", {""}, {"fsync:error=EIO:when=1"}, 101, "fsync", kPlain},
    // Then both temporary files go, and the new bulletins are closed.
    {"delete of BBS.TMP", {kPlainTemp}, {"unlinkat:error=EACCES:when=1"}, 5, "delete", kPlainTemp},
    {"fsync of the newsletter directory after BBS.TMP is deleted", {""}, {"fsync:error=EIO:when=2"}, 101, "fsync",
     kPlain},
    {"delete of CLR.TMP, BBS.TMP already gone", {kColorTemp}, {"unlinkat:error=EBUSY:when=1"}, 5, "delete",
     kColorTemp},
    {"fsync of the newsletter directory after CLR.TMP is deleted", {""}, {"fsync:error=EIO:when=3"}, 101, "fsync",
     kColor},
    {"close of the plain bulletin", {kPlain}, {"close:error=EIO:when=1"}, 101, "close", kPlain},
    {"close of the color bulletin", {kColor}, {"close:error=EIO:when=1"}, 101, "close", kColor},

    // Overwrite: both new bulletins are written whole beside the old ones before either takes its place.
    {"Overwrite: the check that the plain bulletin may be written", {kPlain}, {"openat:error=EACCES:when=1"}, 5,
     "create", kPlain, nullptr, false, 'O'},
    {"Overwrite: the check that the color bulletin may be written", {kColor}, {"openat:error=EACCES:when=1"}, 5,
     "create", kColor, nullptr, false, 'O'},
    {"Overwrite: create of BBS.NEW on a full disk", {kPlainNew}, {"openat:error=ENOSPC:when=1"}, 101, "create",
     kPlainNew, nullptr, false, 'O'},
    {"Overwrite: write of BBS.NEW", {kPlainNew}, {"write:error=ENOSPC:when=1"}, 101, "write", kPlainNew, nullptr,
     false, 'O'},
    {"Overwrite: fsync of BBS.NEW", {kPlainNew}, {"fsync:error=EIO:when=1"}, 101, "fsync", kPlainNew, nullptr, false,
     'O'},
    {"Overwrite: create of CLR.NEW, BBS.NEW written", {kColorNew}, {"openat:error=EACCES:when=1"}, 5, "create",
     kColorNew, nullptr, false, 'O'},
    {"Overwrite: write of CLR.NEW", {kColorNew}, {"write:error=ENOSPC:when=1"}, 101, "write", kColorNew, nullptr,
     false, 'O'},
    {"Overwrite: exchange of BBS.NEW and the plain bulletin", {kPlainNew}, {"renameat2:error=EACCES:when=1"}, 5,
     "rename", kPlain, nullptr, false, 'O'},
    {"Overwrite: fsync of the newsletter directory once BBS.NEW is made", {""}, {"fsync:error=EIO:when=1"}, 101,
     "fsync", kPlainNew, nullptr, false, 'O'},
    {"Overwrite: fsync of the newsletter directory after the first switch", {""}, {"fsync:error=EIO:when=3"}, 101,
     "fsync", kPlain, nullptr, false, 'O'},
    {"Overwrite: exchange of CLR.NEW, the plain bulletin switched", {kColorNew}, {"renameat2:error=EROFS:when=1"}, 5,
     "rename", kColor, nullptr, false, 'O'},
    {"Overwrite without exchange: CLR.NEW's rename fails, the plain bulletin renamed over",
     {kPlainNew, kColorNew}, {"renameat2:error=EINVAL", "renameat:error=EROFS:when=2"}, 5, "rename", kColor,
     nullptr, false, 'O'},
    {"Overwrite: delete of the old plain bulletin under BBS.NEW", {kPlainNew}, {"unlinkat:error=EACCES:when=1"}, 5,
     "delete", kPlainNew, nullptr, false, 'O'},
    {"Overwrite: close of the color bulletin, both old ones gone", {kColor}, {"close:error=EIO:when=2"}, 101, "close",
     kColor, nullptr, false, 'O'},

    {"a file size limit reached while copying into the plain bulletin", {}, {}, 101, "write", kPlain, nullptr, true},
    {"a directory in the plain bulletin's place", {}, {}, 5, "open", kPlain,
     [](BbsWithOldPair& bbs) {
       std::filesystem::remove(bbs.news(kPlain));
       std::filesystem::create_directory(bbs.news(kPlain));
     }},
    {"a symbolic link as the color bulletin", {}, {}, 5, "open", kColor,
     [](BbsWithOldPair& bbs) {
       std::filesystem::rename(bbs.news(kColor), bbs.news("OLD.CLR"));
       std::filesystem::create_symlink("OLD.CLR", bbs.news(kColor));
     }},
    {"a second hard link to the color bulletin", {}, {}, 5, "open", kColor,
     [](BbsWithOldPair& bbs) { std::filesystem::create_hard_link(bbs.news(kColor), bbs.news("OTHER.CLR")); }},
    {"a read-only plain bulletin", {}, {}, 5, "create", kPlain, leave_plain_read_only},
    {"Overwrite: a read-only plain bulletin", {}, {}, 5, "create", kPlain, leave_plain_read_only, false, 'O'},
    {"a leftover BBS.TMP", {}, {}, 5, "rename", kPlainTemp,
     [](BbsWithOldPair& bbs) { bbs.root.write("NEWS/BBS.TMP", kLeftover); }},
    {"a leftover BBS.TMP beside a missing plain bulletin", {}, {}, 5, "rename", kPlainTemp,
     [](BbsWithOldPair& bbs) { std::filesystem::rename(bbs.news(kPlain), bbs.news(kPlainTemp)); }},
    {"a leftover CLR.TMP", {}, {}, 5, "rename", kColorTemp,
     [](BbsWithOldPair& bbs) { bbs.root.write("NEWS/CLR.TMP", kLeftover); }},
    {"a leftover CLR.NEW in Append", {}, {}, 5, "rename", kColorNew,
     [](BbsWithOldPair& bbs) { bbs.root.write("NEWS/CLR.NEW", kLeftover); }},
};

class FileFault : public ::testing::TestWithParam<FaultRow> {};

using Snapshot = std::map<std::string, std::string>;

// Every file in NEWS/ and its bytes, to prove a run left them as they were.
Snapshot snapshot(const BbsWithOldPair& bbs) {
  Snapshot files;
  for (const auto& entry : std::filesystem::directory_iterator(bbs.news("")))
    if (entry.is_regular_file() && !entry.is_symlink())
      files[entry.path().filename().string()] = bbs.read(entry.path().filename().string());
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

TEST_P(FileFault, EndsWithItsErrorAndPutsThePairBack) {
  const FaultRow& row = GetParam();
  if (!row.injections.empty() && std::string(STRACE_BINARY).empty()) GTEST_SKIP() << tool_not_found("strace");
  BbsWithOldPair bbs(old_newsletters(100000, "Plain"), old_newsletters(90000, "Color"));
  const FreshPair& fresh = fresh_pair();
  if (row.setup) row.setup(bbs);
  const Snapshot before = snapshot(bbs);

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
  EXPECT_EQ(session.joined().find("could not be put back"), std::string::npos) << session.picture();
  expect_terminal_as_found(session);

  chmod(bbs.news(kPlain).c_str(), 0644);
  EXPECT_EQ(differences(before, snapshot(bbs)), "") << "the pair is not as it was before the run";
  if (row.setup) return;  // the file set out stops a run from the rescue file too

  // The rescue file holds exactly what is missing: fed back, it writes the pair the run would have.
  ASSERT_TRUE(std::filesystem::exists(bbs.root.path / "KAVORN.SAV")) << session.picture();
  const PipedOutcome again = run_piped(
      bbs.root.path, {kavorn_binary(), "--from", "KAVORN.SAV", row.choice == 'A' ? "--append" : "--overwrite"}, "");
  EXPECT_EQ(again.status, 0) << again.errors;
  const bool append = row.choice == 'A';
  EXPECT_EQ(bbs.read(kPlain), fresh.plain + (append ? bbs.old_plain : ""));
  EXPECT_EQ(bbs.read(kColor), fresh.color + (append ? bbs.old_color : ""));
  EXPECT_EQ(snapshot(bbs).size(), 2u) << "only the pair is left";
}

INSTANTIATE_TEST_SUITE_P(EachOperation, FileFault, ::testing::ValuesIn(kRows), numbered_row_name<FaultRow>);

// Where no second thread can be had, Append copies one bulletin after the other and the pair is
// written all the same. (strace makes every thread creation fail; old bulletins of several copy
// blocks each.)
TEST(FileFaults, AnAppendThatCantStartASecondThreadWritesThePairAllTheSame) {
  if (std::string(STRACE_BINARY).empty()) GTEST_SKIP() << tool_not_found("strace");
  BbsWithOldPair bbs(old_newsletters(3 * 1024 * 1024, "Plain"), old_newsletters(2 * 1024 * 1024, "Color"));
  const FreshPair& fresh = fresh_pair();
  ScratchDirectory trace;
  const std::string trace_file = (trace.path / "calls").string();
  const PipedOutcome run = run_piped(bbs.root.path,
                                     {STRACE_BINARY, "-f", "-qq", "-o", trace_file, "-e", "trace=clone,clone3", "-e",
                                      "inject=clone,clone3:error=EAGAIN", "-E", kNoLeakCheckUnderPtrace, kavorn_binary()},
                                     keys_of_run('A', '\n'));
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(file_contents(trace_file).find("EAGAIN"), std::string::npos) << "no thread creation was refused";
  EXPECT_TRUE(bbs.read(kPlain) == fresh.plain + bbs.old_plain) << "the plain bulletin is not the new and the old";
  EXPECT_TRUE(bbs.read(kColor) == fresh.color + bbs.old_color) << "the color bulletin is not the new and the old";
  EXPECT_FALSE(bbs.exists(kPlainTemp) || bbs.exists(kColorTemp)) << "a temporary file is left";
}

}  // namespace
