// Whole runs at a real terminal with odd names where the program's files belong: symbolic links
// (to files outside the newsletter directory, and dangling), FIFOs, devices, second hard links,
// and a NUL byte in the node file's directory text. Each row says what is refused (or what the
// run does instead) and every row proves that nothing outside the newsletter directory was read
// or written: the files there keep their bytes, no file appears there, and no byte of theirs
// turns up in a bulletin.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <thread>
#include <map>
#include <string>

#include "faults/fault_support.h"
#include "faults/terminal_checks.h"
#include "support/row_names.h"
#include "support/needed_tools.h"
#include "support/shell_tools.h"
#include "support/terminal_session.h"

namespace {

namespace fs = std::filesystem;

const std::string kSecret = "SECRET FROM OUTSIDE THE NEWSLETTER DIRECTORY\r\n";

struct OddRow {
  const char* what;
  char choice;                    // 'O' or 'A'
  std::function<void(BbsWithOldPair&)> setup;
  int status;
  std::string message;            // the run-time error's operation and file, "" for none; NEWS\ stands for
                                  // the newsletter directory as the node file names it
  std::string must_show;          // other text the run must show, "" for none
  bool needs_root = false;
};

// The directory beside NEWS/ that the program must never read or write.
fs::path outside(const BbsWithOldPair& bbs) { return bbs.root.path / "outside"; }

void link_in_news(const BbsWithOldPair& bbs, const std::string& name, const fs::path& target) {
  fs::remove(bbs.news(name));
  fs::create_symlink(target, bbs.news(name));
}

void fifo_in_news(const BbsWithOldPair& bbs, const std::string& name) {
  fs::remove(bbs.news(name));
  ASSERT_EQ(mkfifo(bbs.news(name).c_str(), 0666), 0);
}

const OddRow kRows[] = {
    {"Overwrite: the plain bulletin a link to a file outside", 'O',
     [](BbsWithOldPair& b) { link_in_news(b, "ZAZOVURO.BBS", outside(b) / "secret.txt"); }, 5,
     "create NEWS\\ZAZOVURO.BBS", ""},
    {"Append: the plain bulletin a link to a file outside", 'A',
     [](BbsWithOldPair& b) { link_in_news(b, "ZAZOVURO.BBS", outside(b) / "secret.txt"); }, 5,
     "open NEWS\\ZAZOVURO.BBS", ""},
    {"Overwrite: the plain bulletin a dangling link", 'O',
     [](BbsWithOldPair& b) { link_in_news(b, "ZAZOVURO.BBS", outside(b) / "made.txt"); }, 5,
     "create NEWS\\ZAZOVURO.BBS", ""},
    {"Append: the plain bulletin a dangling link", 'A',
     [](BbsWithOldPair& b) { link_in_news(b, "ZAZOVURO.BBS", outside(b) / "made.txt"); }, 5,
     "open NEWS\\ZAZOVURO.BBS", ""},
    {"Append: the color bulletin a link, in lower case", 'A',
     [](BbsWithOldPair& b) {
       fs::remove(b.news("ZAZOVURO.CLR"));
       link_in_news(b, "zazovuro.clr", outside(b) / "secret.txt");
     },
     5, "open NEWS\\ZAZOVURO.CLR", ""},
    {"Append: BBS.TMP a link to a file outside", 'A',
     [](BbsWithOldPair& b) { link_in_news(b, "BBS.TMP", outside(b) / "secret.txt"); }, 5, "rename NEWS\\BBS.TMP",
     ""},
    {"Overwrite: BBS.NEW a link to a file outside", 'O',
     [](BbsWithOldPair& b) { link_in_news(b, "BBS.NEW", outside(b) / "secret.txt"); }, 5, "delete NEWS\\BBS.NEW", ""},
    {"Overwrite: BBS.NEW a dangling link", 'O',
     [](BbsWithOldPair& b) { link_in_news(b, "BBS.NEW", outside(b) / "made.txt"); }, 5, "delete NEWS\\BBS.NEW", ""},
    {"Overwrite: the plain bulletin a second name of a file outside", 'O',
     [](BbsWithOldPair& b) {
       fs::remove(b.news("ZAZOVURO.BBS"));
       fs::create_hard_link(outside(b) / "secret.txt", b.news("ZAZOVURO.BBS"));
     },
     5, "create NEWS\\ZAZOVURO.BBS", ""},
    {"Append: the plain bulletin a second name of a file outside", 'A',
     [](BbsWithOldPair& b) {
       fs::remove(b.news("ZAZOVURO.BBS"));
       fs::create_hard_link(outside(b) / "secret.txt", b.news("ZAZOVURO.BBS"));
     },
     5, "open NEWS\\ZAZOVURO.BBS", ""},
    {"Overwrite: the plain bulletin a FIFO", 'O', [](BbsWithOldPair& b) { fifo_in_news(b, "ZAZOVURO.BBS"); }, 5,
     "create NEWS\\ZAZOVURO.BBS", ""},
    {"Append: the plain bulletin a FIFO", 'A', [](BbsWithOldPair& b) { fifo_in_news(b, "ZAZOVURO.BBS"); }, 5,
     "open NEWS\\ZAZOVURO.BBS", ""},
    {"Append: CLR.TMP a FIFO", 'A', [](BbsWithOldPair& b) { fifo_in_news(b, "CLR.TMP"); }, 5,
     "rename NEWS\\CLR.TMP", ""},
    {"Append: the plain bulletin a link to a device", 'A',
     [](BbsWithOldPair& b) { link_in_news(b, "ZAZOVURO.BBS", "/dev/zero"); }, 5, "open NEWS\\ZAZOVURO.BBS", ""},
    {"Overwrite: the plain bulletin a device", 'O',
     [](BbsWithOldPair& b) {
       fs::remove(b.news("ZAZOVURO.BBS"));
       ASSERT_EQ(mknod(b.news("ZAZOVURO.BBS").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);  // as /dev/zero
     },
     5, "create NEWS\\ZAZOVURO.BBS", "", true},
    {"the node file a FIFO", 'A',
     [](BbsWithOldPair& b) {
       fs::remove(b.root.path / "SFNODE.DAT");
       ASSERT_EQ(mkfifo((b.root.path / "SFNODE.DAT").c_str(), 0666), 0);
     },
     0, "", "SFNODE.DAT Was Not Found"},
    {"the node file a link to a device", 'A',
     [](BbsWithOldPair& b) {
       fs::remove(b.root.path / "SFNODE.DAT");
       fs::create_symlink("/dev/zero", b.root.path / "SFNODE.DAT");
     },
     0, "", "SFNODE.DAT Was Not Found"},
    {"the color scheme a FIFO: the defaults", 'O',
     [](BbsWithOldPair& b) { ASSERT_EQ(mkfifo((b.root.path / "KAVORN.CFG").c_str(), 0666), 0); }, 0, "", ""},
    {"the color scheme a link to /dev/zero: the defaults", 'O',
     [](BbsWithOldPair& b) { fs::create_symlink("/dev/zero", b.root.path / "KAVORN.CFG"); }, 0, "", ""},
    {"NUL in the node file's directory text", 'O',
     [](BbsWithOldPair& b) {
       b.dos_news += std::string("ZZ\0", 3);
       b.root.write("SFNODE.DAT", node_record_with(b.dos_news));
     },
     3, "create NEWS\\ZAZOVURO.BBS", ""},
    {"the newsletter directory itself a link: it keeps working", 'A',
     [](BbsWithOldPair& b) {
       fs::rename(b.root.path / "NEWS", b.root.path / "real-news");
       fs::create_directory_symlink("real-news", b.root.path / "NEWS");
     },
     0, "", ""},
};

void PrintTo(const OddRow& row, std::ostream* out) { *out << row.what; }

using Snapshot = std::map<std::string, std::string>;

// Every entry below a directory and what it holds (a link's target for a link).
Snapshot snapshot_of(const fs::path& directory) {
  Snapshot entries;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = fs::relative(entry.path(), directory).string();
    if (entry.is_symlink())
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      entries[name] = file_contents(entry.path());
    else
      entries[name] = "other";
  }
  return entries;
}

// The names whose entries differ between two snapshots; empty when they are the same.
std::string differences(const Snapshot& before, const Snapshot& after) {
  std::string out;
  Snapshot all = before;
  all.insert(after.begin(), after.end());
  for (const auto& [name, ignored] : all) {
    const auto b = before.find(name), a = after.find(name);
    if (b == before.end() || a == after.end() || b->second != a->second) out += name + " ";
  }
  return out;
}

class OddFile : public ::testing::TestWithParam<OddRow> {};

TEST_P(OddFile, IsRefusedAndNothingOutsideIsTouched) {
  const OddRow& row = GetParam();
  if (row.needs_root && geteuid() != 0) GTEST_SKIP() << "only root can make a device";
  BbsWithOldPair bbs(old_newsletters(20000, "Plain"), old_newsletters(15000, "Color"));
  bbs.root.write("outside/secret.txt", kSecret);
  row.setup(bbs);
  const Snapshot outside_before = snapshot_of(outside(bbs));
  const Snapshot news_before = snapshot_of(bbs.news(""));
  const Snapshot all_before = snapshot_of(bbs.root.path);

  TerminalSession session({bbs.root.path, {}, {kavorn_binary()}, {}, 80, 25, {}});
  if (row.must_show == "SFNODE.DAT Was Not Found") {
    EXPECT_TRUE(session.wait_for_text(row.must_show)) << session.picture();
  } else {
    ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
    session.send_bytes(keys_of_run(row.choice, '\r'));
  }
  EXPECT_EQ(session.exit_status(), row.status) << session.picture();
  ASSERT_TRUE(session.wait_for_text("EXIT:")) << session.picture();
  if (!row.message.empty()) {
    std::string location = row.message;
    location.replace(location.find("NEWS\\"), 5, bbs.dos_news);
    std::string shown = runtime_error_message(row.status, location);
    for (char& c : shown)
      if (c == '\0') c = ' ';  // a NUL shows as a blank
    EXPECT_NE(session.joined().find(shown), std::string::npos) << shown << "\n" << session.picture();
  }
  expect_terminal_as_found(session);

  EXPECT_EQ(differences(outside_before, snapshot_of(outside(bbs))), "")
      << "a file outside the newsletter directory was touched";
  for (const auto& [name, bytes] : snapshot_of(bbs.root.path)) {
    const auto before = all_before.find(name);
    if (before != all_before.end() && before->second == bytes) continue;
    EXPECT_EQ(bytes.find("SECRET FROM OUTSIDE"), std::string::npos) << name << " holds what was read outside";
  }
  if (row.status != 0) {
    // Refused before either file is touched, a refused color file too.
    EXPECT_EQ(differences(news_before, snapshot_of(bbs.news(""))), "") << "the newsletter directory was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(EachCase, OddFile, ::testing::ValuesIn(kRows), numbered_row_name<OddRow>);

}  // namespace

namespace {

struct SwapRow {
  const char* what;
  char choice;
  std::string held_call;   // strace holds the program at this call's entry while the name is swapped
  long call_number;
  std::string swapped;     // the name in NEWS/ that becomes a link to a file outside meanwhile
};

void PrintTo(const SwapRow& row, std::ostream* out) { *out << row.what; }

const SwapRow kSwapRows[] = {
    {"Append: the plain bulletin swapped for a link before its rename", 'A', "renameat2", SYS_renameat2,
     "ZAZOVURO.BBS"},
    {"Overwrite: BBS.NEW swapped for a link before it takes the bulletin's name", 'O', "renameat2",
     SYS_renameat2, "BBS.NEW"},
};

class SwappedName : public ::testing::TestWithParam<SwapRow> {};

// A name swapped between its check and its rename is caught: the run stops with 5 after putting
// the name back, and nothing outside the newsletter directory is read or written.
TEST_P(SwappedName, IsCaughtAndPutBack) {
  const SwapRow& row = GetParam();
  if (std::string(STRACE_BINARY).empty()) GTEST_SKIP() << tool_not_found("strace");
  BbsWithOldPair bbs(old_newsletters(20000, "Plain"), old_newsletters(15000, "Color"));
  bbs.root.write("outside/secret.txt", kSecret);
  const Snapshot outside_before = snapshot_of(outside(bbs));
  const std::vector<std::string> watched = {bbs.news("ZAZOVURO.BBS").string(), "ZAZOVURO.BBS",
                                            bbs.news("BBS.NEW").string(), "BBS.NEW"};
  bool swapped = false;
  std::thread swapper([&] {
    if (!wait_for_call(bbs.root.path, row.call_number)) return;
    swapped = true;
    fs::create_symlink(outside(bbs) / "secret.txt", bbs.news("swap"));
    fs::rename(bbs.news("swap"), bbs.news(row.swapped));
  });
  const PipedOutcome run = run_piped(bbs.root.path, under_strace(watched, {row.held_call + ":delay_enter=1000000:when=1"}),
                                     keys_of_run(row.choice, '\n'));
  swapper.join();
  ASSERT_TRUE(swapped) << "the program was never seen at " << row.held_call;
  EXPECT_EQ(run.status, 5) << run.errors;
  // (The whole message, which wraps on the screen, is read at a real terminal in the tables above.)
  EXPECT_NE(run.output.find("Runtime error 005 at"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(bbs.news(row.swapped))) << "the swapped name is put back";
  EXPECT_FALSE(bbs.exists("BBS.TMP"));
  EXPECT_EQ(differences(outside_before, snapshot_of(outside(bbs))), "")
      << "a file outside the newsletter directory was touched";
  for (const auto& [name, bytes] : snapshot_of(bbs.root.path)) {
    if (name.rfind("outside", 0) != 0 && bytes.rfind("link to", 0) != 0) {
      EXPECT_EQ(bytes.find("SECRET FROM OUTSIDE"), std::string::npos) << name << " holds what was read outside";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BetweenCheckAndRename, SwappedName, ::testing::ValuesIn(kSwapRows),
                         [](const ::testing::TestParamInfo<SwapRow>& row) { return std::to_string(row.index); });

}  // namespace
