// Writing the bulletin pair on real files: Overwrite, Append and the failures
// that must leave every old newsletter whole on disk.
#include "bulletin/bulletin_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "app/fixed_screens.h"
#include "bulletin/expected_bulletins.h"
#include "support/test_run.h"

namespace {

// The message at column 3 of row 10; the rest of the row stays blank.
const std::string kMessageRow = [] {
  std::string row = "  \xFE Unable To Find File To Append - Creating New File!";
  row.resize(80, ' ');
  return row;
}();
const std::vector<std::string> kOneBeepAndPause = {"tone 900", "wait 500", "tone off", "wait 500"};
const std::vector<std::string> kOneBeep = {"tone 900", "wait 500", "tone off"};

// The old content as the copy must put it behind the new bulletin: a model of the
// line rules, one byte at a time.
std::string copied(const std::string& old) {
  std::string out;
  std::string line;
  bool any_line = false;
  for (std::size_t i = 0; i < old.size() && old[i] != '\x1A'; ++i) {
    if (old[i] == '\r') {
      out += line + "\r\n";
      line.clear();
      any_line = true;
      if (i + 1 < old.size() && old[i + 1] == '\n') ++i;
    } else {
      line.push_back(old[i]);
    }
  }
  if (!line.empty() || !any_line) out += line + "\r\n";
  return out;
}

// A run whose newsletter directory is NEWS\ below a fresh current directory.
struct PairFixture {
  TempDir dir;
  TestRun t;
  BulletinInput input = sample_input();
  std::vector<std::string> row10_at_waits;  // row 10 each time the program waited
  std::vector<int> color_at_column3;        // the message's color at those times

  PairFixture() {
    EXPECT_EQ(chdir(dir.path.c_str()), 0);
    std::filesystem::create_directory(dir.path / "NEWS");
    t.run.setup.newsletter_directory = BoundedText<255>("NEWS\\");
    fill_run(t.run, input);
    // The menu's last color is light cyan, and its box sits above row 10.
    clear_screen(t.console());
    set_text_color(t.console(), 11);
    t.backend.on_update = [this](const Screen& screen) {
      if (t.backend.events.empty() || t.backend.events.back().rfind("tone 900", 0) != 0) return;
      row10_at_waits.push_back(row_text(screen, 10));
      color_at_column3.push_back(foreground_of(screen.at(3, 10).attribute));
    };
  }
  std::string news(const std::string& name) const { return dir.file("NEWS/" + name); }
  void set_subject(const std::string& subject) {
    input.subject = subject;
    fill_run(t.run, input);
  }
  // The menu's O or A as the flow takes it: the pair written, then the exit screen.
  int write_pair(WriteMode mode) {
    return t.status_of([&] {
      write_bulletin_pair(t.run, mode);
      show_exit_screen(t.run.console, t.run.ending);
    });
  }
  // The names in NEWS\, to show no temporary file is left behind.
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path / "NEWS"))
      names.insert(entry.path().filename().string());
    return names;
  }
  std::string error_row() const {
    for (int r = 1; r <= 25; ++r)
      if (t.row(r).rfind("Runtime error", 0) == 0) return t.trimmed_row(r);
    return "";
  }
};

const std::string kOldPlain = "\x0C\x02\x03\r\n  An older newsletter\r\n  about the summer\r\n\x10\r\n";
const std::string kOldColor = "\x1B[0;1;36m  An older newsletter\r\n\x1B[0m\x10\r\n";

// What a child process reports back: its exit status and its run-time error line.
struct ChildOutcome {
  int status = -1;
  std::string error_row;
};
constexpr int kCannotDropPrivileges = 222;

// Runs the fixture's write in a child process, as an ordinary user when asked
// (so that permission bits count even when the tests run as root), and with a
// file size limit when one is given (the way a full disk looks to the program).
ChildOutcome write_pair_in_child(PairFixture& f, WriteMode mode, bool as_ordinary_user, rlim_t file_size_limit) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    if (as_ordinary_user && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(kCannotDropPrivileges);
    }
    if (file_size_limit != RLIM_INFINITY) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{file_size_limit, file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kCannotDropPrivileges);
    }
    const int status = f.write_pair(mode);
    const std::string row = f.error_row();
    if (write(pipe_fds[1], row.data(), row.size()) < 0) _exit(223);
    _exit(status);
  }
  close(pipe_fds[1]);
  ChildOutcome outcome;
  char buffer[256];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    outcome.error_row.append(buffer, static_cast<std::size_t>(got));
  close(pipe_fds[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -2;
  return outcome;
}

// Lets an ordinary user work in the fixture's directories.
void open_directories_to_all(PairFixture& f) {
  chmod(f.dir.path.c_str(), 0777);
  chmod((f.dir.path / "NEWS").c_str(), 0777);
}

}  // namespace

TEST(BulletinPair, OverwriteReplacesBothFiles) {
  PairFixture f;
  write_file(f.news("ZAZOVURO.BBS"), kOldPlain);
  write_file(f.news("ZAZOVURO.CLR"), kOldColor);
  EXPECT_EQ(f.write_pair(WriteMode::Overwrite), 0);
  EXPECT_EQ(read_file(f.news("ZAZOVURO.BBS")), expected_plain(f.input));
  EXPECT_EQ(read_file(f.news("ZAZOVURO.CLR")), expected_color(f.input));
  EXPECT_EQ(f.listing(), (std::set<std::string>{"ZAZOVURO.BBS", "ZAZOVURO.CLR"}));
  EXPECT_TRUE(f.t.backend.events.empty());
  // The exit screen ends the run.
  EXPECT_EQ(f.t.run.console.screen.cursor_row, 16);
}

TEST(BulletinPair, AppendDependsOnWhichFilesArePresent) {
  struct Case {
    const char* what;
    bool plain_present;
    bool color_present;
    std::vector<std::string> events;
  };
  std::vector<std::string> two_messages = kOneBeepAndPause;
  two_messages.insert(two_messages.end(), kOneBeep.begin(), kOneBeep.end());
  const Case cases[] = {
      {"both present", true, true, {}},
      {"neither present", false, false, two_messages},
      {"only the color bulletin present", false, true, kOneBeepAndPause},
      {"only the plain bulletin present", true, false, kOneBeep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PairFixture f;
    if (c.plain_present) write_file(f.news("ZAZOVURO.BBS"), kOldPlain);
    if (c.color_present) write_file(f.news("ZAZOVURO.CLR"), kOldColor);
    EXPECT_EQ(f.write_pair(WriteMode::Append), 0);
    EXPECT_EQ(read_file(f.news("ZAZOVURO.BBS")), expected_plain(f.input) + (c.plain_present ? kOldPlain : ""));
    EXPECT_EQ(read_file(f.news("ZAZOVURO.CLR")), expected_color(f.input) + (c.color_present ? kOldColor : ""));
    EXPECT_EQ(f.listing(), (std::set<std::string>{"ZAZOVURO.BBS", "ZAZOVURO.CLR"}));
    EXPECT_EQ(f.t.backend.events, c.events);
    const std::size_t messages = (c.plain_present ? 0 : 1) + (c.color_present ? 0 : 1);
    ASSERT_EQ(f.row10_at_waits.size(), messages);
    for (std::size_t i = 0; i < messages; ++i) {
      EXPECT_EQ(f.row10_at_waits[i], kMessageRow);
      EXPECT_EQ(f.color_at_column3[i], 11);
    }
  }
}

TEST(BulletinPair, AppendCopiesOldContentByItsLineRules) {
  std::string long_lines = std::string(300, 'L') + "\r\n" + std::string(1000, 'M');
  // A CR LF split across the copy's blocks, and a CR alone at a block's end.
  std::string across_blocks = std::string(65535, 'x') + "\r\ny\r\n" + std::string(65536 - 5, 'z') + "\rw";
  struct Case {
    const char* what;
    std::string old;
    std::string expected;
  };
  const Case cases[] = {
      {"old file of 0 bytes", "", "\r\n"},
      {"last line without line end", "one\r\ntwo", "one\r\ntwo\r\n"},
      {"CR-only line ends", "one\rtwo\r", "one\r\ntwo\r\n"},
      {"LF alone is part of the line", "one\ntwo\r\n", "one\ntwo\r\n"},
      {"LF after CR LF starts the next line", "one\r\n\ntwo\r\n", "one\r\n\ntwo\r\n"},
      {"0x1A inside a line ends the data", "one\r\ntw\x1Ao\r\nthree\r\n", "one\r\ntw\r\n"},
      {"0x1A after a line end", "one\r\n\x1A" "two", "one\r\n"},
      {"0x1A first", "\x1A" "one\r\n", "\r\n"},
      {"empty lines stay", "\r\n\r\none\r\n\r\n", "\r\n\r\none\r\n\r\n"},
      {"lines longer than 255 characters are copied whole", long_lines, long_lines + "\r\n"},
      {"line ends across copy blocks", across_blocks, copied(across_blocks)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + printable(c.old));
    ASSERT_EQ(copied(c.old), c.expected);
    PairFixture f;
    write_file(f.news("ZAZOVURO.BBS"), c.old);
    write_file(f.news("ZAZOVURO.CLR"), c.old);
    EXPECT_EQ(f.write_pair(WriteMode::Append), 0);
    EXPECT_EQ(read_file(f.news("ZAZOVURO.BBS")), expected_plain(f.input) + c.expected);
    EXPECT_EQ(read_file(f.news("ZAZOVURO.CLR")), expected_color(f.input) + c.expected);
    EXPECT_EQ(f.listing(), (std::set<std::string>{"ZAZOVURO.BBS", "ZAZOVURO.CLR"}));
  }
}

// Lines of text with a CR LF across each boundary and a CR alone before another, for blocks (and
// pages of the copy) of any size from 4 KiB to 1 MiB, against the model of the line rules.
TEST(BulletinPair, AppendKeepsLineEndsAcrossBlocksOfAnySize) {
  std::string old;
  while (old.size() < (4u << 20)) old += "An old line of the bulletin\r\n";
  for (std::size_t boundary = 4096; boundary <= (1u << 20); boundary *= 2) {
    old.replace(boundary - 1, 2, "\r\n");
    old.replace(3 * boundary - 1, 2, "\rw");
  }
  PairFixture f;
  write_file(f.news("ZAZOVURO.BBS"), old);
  write_file(f.news("ZAZOVURO.CLR"), kOldColor);
  EXPECT_EQ(f.write_pair(WriteMode::Append), 0);
  const std::string expected = expected_plain(f.input) + copied(old);
  const std::string got = read_file(f.news("ZAZOVURO.BBS"));
  const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  EXPECT_TRUE(got == expected) << "first difference at byte " << (differ.first - got.begin()) << " of "
                               << got.size() << " (" << expected.size() << " expected)";
}

// Several megabytes of arbitrary bytes (no 0x1A) against the model of the line rules.
TEST(BulletinPair, AppendOntoALargeBulletinKeepsEveryByte) {
  std::mt19937 random(7);
  const char alphabet[] = "ab\r\n\r \xDB\xC4";
  std::string old(3 * 1024 * 1024 + 17, ' ');
  for (char& c : old) c = alphabet[random() % 8];
  PairFixture f;
  write_file(f.news("ZAZOVURO.BBS"), old);
  write_file(f.news("ZAZOVURO.CLR"), kOldColor);
  EXPECT_EQ(f.write_pair(WriteMode::Append), 0);
  EXPECT_TRUE(read_file(f.news("ZAZOVURO.BBS")) == expected_plain(f.input) + copied(old));
}

TEST(BulletinPair, TwoAppendsPutTheNewestFirst) {
  PairFixture f;
  write_file(f.news("ZAZOVURO.BBS"), kOldPlain);
  write_file(f.news("ZAZOVURO.CLR"), kOldColor);
  f.set_subject("First");
  const BulletinInput first = f.input;
  EXPECT_EQ(f.write_pair(WriteMode::Append), 0);
  f.set_subject("Second");
  EXPECT_EQ(f.write_pair(WriteMode::Append), 0);
  EXPECT_EQ(read_file(f.news("ZAZOVURO.BBS")), expected_plain(f.input) + expected_plain(first) + kOldPlain);
  EXPECT_EQ(read_file(f.news("ZAZOVURO.CLR")), expected_color(f.input) + expected_color(first) + kOldColor);
}

TEST(BulletinPair, BaseNameNamesTheBulletinsButNotTheTemporaryFiles) {
  PairFixture f;
  f.t.run.setup.bulletin_base_name = BoundedText<255>("NEWS");
  write_file(f.news("NEWS.BBS"), kOldPlain);
  write_file(f.news("NEWS.CLR"), kOldColor);
  EXPECT_EQ(f.write_pair(WriteMode::Append), 0);
  EXPECT_EQ(read_file(f.news("NEWS.BBS")), expected_plain(f.input) + kOldPlain);
  EXPECT_EQ(read_file(f.news("NEWS.CLR")), expected_color(f.input) + kOldColor);
  EXPECT_EQ(f.listing(), (std::set<std::string>{"NEWS.BBS", "NEWS.CLR"}));

  // The temporary name stays BBS.TMP: a leftover of that name stops NEWS.BBS's rename.
  PairFixture g;
  g.t.run.setup.bulletin_base_name = BoundedText<255>("NEWS");
  write_file(g.news("NEWS.BBS"), kOldPlain);
  write_file(g.news("BBS.TMP"), "leftover\r\n");
  EXPECT_EQ(g.write_pair(WriteMode::Append), 5);
  EXPECT_EQ(g.error_row(), "Runtime error 005 at rename NEWS\\BBS.TMP.");
}

TEST(BulletinPair, LeftoverTemporaryFileStopsTheRenameWithNothingChanged) {
  PairFixture f;
  write_file(f.news("ZAZOVURO.BBS"), kOldPlain);
  write_file(f.news("ZAZOVURO.CLR"), kOldColor);
  write_file(f.news("BBS.TMP"), "older leftover\r\n");
  EXPECT_EQ(f.write_pair(WriteMode::Append), 5);
  EXPECT_EQ(f.error_row(), "Runtime error 005 at rename NEWS\\BBS.TMP.");
  EXPECT_EQ(read_file(f.news("ZAZOVURO.BBS")), kOldPlain);
  EXPECT_EQ(read_file(f.news("BBS.TMP")), "older leftover\r\n");
  EXPECT_EQ(read_file(f.news("ZAZOVURO.CLR")), kOldColor);
  EXPECT_EQ(f.listing(), (std::set<std::string>{"ZAZOVURO.BBS", "ZAZOVURO.CLR", "BBS.TMP"}));

  // A leftover CLR.TMP is found before the plain bulletin is touched: the pair stays as it was.
  PairFixture g;
  write_file(g.news("ZAZOVURO.BBS"), kOldPlain);
  write_file(g.news("ZAZOVURO.CLR"), kOldColor);
  write_file(g.news("CLR.TMP"), "older leftover\r\n");
  EXPECT_EQ(g.write_pair(WriteMode::Append), 5);
  EXPECT_EQ(g.error_row(), "Runtime error 005 at rename NEWS\\CLR.TMP.");
  EXPECT_EQ(read_file(g.news("ZAZOVURO.BBS")), kOldPlain);
  EXPECT_EQ(read_file(g.news("ZAZOVURO.CLR")), kOldColor);
  EXPECT_EQ(read_file(g.news("CLR.TMP")), "older leftover\r\n");
  EXPECT_EQ(g.listing(), (std::set<std::string>{"ZAZOVURO.BBS", "ZAZOVURO.CLR", "CLR.TMP"}));
  EXPECT_TRUE(g.t.backend.events.empty()) << "no beep: nothing was written";
  EXPECT_EQ(g.t.run.ending.closing_words,
            "kavorn: NEWS\\CLR.TMP is left from an earlier run that was cut off: kavorn --repair puts it right\n");
}

TEST(BulletinPair, MissingNewsletterDirectoryStopsAtTheCreate) {
  PairFixture f;
  std::filesystem::remove(f.dir.path / "NEWS");
  EXPECT_EQ(f.write_pair(WriteMode::Append), 3);
  EXPECT_EQ(f.error_row(), "Runtime error 003 at create NEWS\\ZAZOVURO.BBS.");
  EXPECT_EQ(f.t.backend.events, kOneBeepAndPause);
  ASSERT_EQ(f.row10_at_waits.size(), 1u);
  EXPECT_EQ(f.row10_at_waits[0], kMessageRow);

  PairFixture g;
  std::filesystem::remove(g.dir.path / "NEWS");
  EXPECT_EQ(g.write_pair(WriteMode::Overwrite), 3);
  EXPECT_EQ(g.error_row(), "Runtime error 003 at create NEWS\\ZAZOVURO.BBS.");
  EXPECT_TRUE(g.t.backend.events.empty());
}

TEST(BulletinPair, DrivesOfTheNewsletterDirectory) {
  PairFixture f;
  unsetenv("KAVORN_DRIVE_Q");
  f.t.run.setup.newsletter_directory = BoundedText<255>("Q:\\NEWS\\");
  EXPECT_EQ(f.write_pair(WriteMode::Overwrite), 15);
  EXPECT_EQ(f.error_row(), "Runtime error 015 at create Q:\\NEWS\\ZAZOVURO.BBS.");

  PairFixture g;
  g.t.run.setup.newsletter_directory = BoundedText<255>("Q:\\NEWS\\");
  EXPECT_EQ(g.write_pair(WriteMode::Append), 15);
  EXPECT_EQ(g.error_row(), "Runtime error 015 at open Q:\\NEWS\\ZAZOVURO.BBS.");
  EXPECT_TRUE(g.t.backend.events.empty());

  PairFixture h;
  setenv("KAVORN_DRIVE_Q", h.dir.path.c_str(), 1);
  h.t.run.setup.newsletter_directory = BoundedText<255>("q:\\NEWS\\");
  write_file(h.news("ZAZOVURO.BBS"), kOldPlain);
  write_file(h.news("ZAZOVURO.CLR"), kOldColor);
  EXPECT_EQ(h.write_pair(WriteMode::Append), 0);
  unsetenv("KAVORN_DRIVE_Q");
  EXPECT_EQ(read_file(h.news("ZAZOVURO.BBS")), expected_plain(h.input) + kOldPlain);
  EXPECT_EQ(h.listing(), (std::set<std::string>{"ZAZOVURO.BBS", "ZAZOVURO.CLR"}));
}

// A bulletin that can't be replaced. Root ignores permission bits, so the first case
// stands a directory in the bulletin's place (the system refuses it as a file); the
// second is a real read-only file, written by an ordinary user in a child process.
TEST(BulletinPair, BulletinThatCantBeCreatedStopsWith5) {
  PairFixture f;
  std::filesystem::create_directory(f.dir.path / "NEWS" / "ZAZOVURO.BBS");
  EXPECT_EQ(f.write_pair(WriteMode::Overwrite), 5);
  EXPECT_EQ(f.error_row(), "Runtime error 005 at create NEWS\\ZAZOVURO.BBS.");

  PairFixture g;
  write_file(g.news("ZAZOVURO.BBS"), kOldPlain);
  chmod(g.news("ZAZOVURO.BBS").c_str(), 0444);
  open_directories_to_all(g);
  const ChildOutcome outcome = write_pair_in_child(g, WriteMode::Overwrite, true, RLIM_INFINITY);
  if (outcome.status == kCannotDropPrivileges) GTEST_SKIP() << "can't run as an ordinary user here";
  EXPECT_EQ(outcome.status, 5);
  EXPECT_EQ(outcome.error_row, "Runtime error 005 at create NEWS\\ZAZOVURO.BBS.");
  EXPECT_EQ(read_file(g.news("ZAZOVURO.BBS")), kOldPlain);
}

// In Append mode only a bulletin that is not there is created anew; one that is
// there but can't be read stops the run before anything is renamed. The sysop's
// file is written-but-not-readable for the ordinary user of the child process
// (as root, which reads everything, the bits alone would prove nothing); a
// directory in the bulletin's place is refused the same way.
TEST(BulletinPair, BulletinThatCantBeReadStopsAppendWith5) {
  PairFixture f;
  write_file(f.news("ZAZOVURO.BBS"), kOldPlain);
  write_file(f.news("ZAZOVURO.CLR"), kOldColor);
  chmod(f.news("ZAZOVURO.BBS").c_str(), 0222);
  open_directories_to_all(f);
  const ChildOutcome outcome = write_pair_in_child(f, WriteMode::Append, true, RLIM_INFINITY);
  if (outcome.status == kCannotDropPrivileges) GTEST_SKIP() << "can't run as an ordinary user here";
  EXPECT_EQ(outcome.status, 5);
  EXPECT_EQ(outcome.error_row, "Runtime error 005 at open NEWS\\ZAZOVURO.BBS.");
  // Readable again, so that an ordinary user running the tests can look at what is left.
  chmod(f.news("ZAZOVURO.BBS").c_str(), 0644);
  EXPECT_EQ(read_file(f.news("ZAZOVURO.BBS")), kOldPlain);
  EXPECT_EQ(read_file(f.news("ZAZOVURO.CLR")), kOldColor);
  EXPECT_EQ(f.listing(), (std::set<std::string>{"ZAZOVURO.BBS", "ZAZOVURO.CLR"}));

  PairFixture g;
  std::filesystem::create_directory(g.dir.path / "NEWS" / "ZAZOVURO.BBS");
  EXPECT_EQ(g.write_pair(WriteMode::Append), 5);
  EXPECT_EQ(g.error_row(), "Runtime error 005 at open NEWS\\ZAZOVURO.BBS.");
  EXPECT_TRUE(g.t.backend.events.empty());
  EXPECT_EQ(g.listing(), (std::set<std::string>{"ZAZOVURO.BBS"}));
}

// A full disk, shown to the program by a file size limit in a child process.
TEST(BulletinPair, FullDiskStopsWith101AndKeepsTheOldNewsletters) {
  const std::string old = std::string(3000, 'o') + "\r\n" + std::string(3000, 'p') + "\r\n";
  PairFixture f;
  write_file(f.news("ZAZOVURO.BBS"), old);
  write_file(f.news("ZAZOVURO.CLR"), kOldColor);
  ChildOutcome outcome = write_pair_in_child(f, WriteMode::Append, false, 2048);
  EXPECT_EQ(outcome.status, 101);
  EXPECT_EQ(outcome.error_row, "Runtime error 101 at write NEWS\\ZAZOVURO.BBS.");
  // Put back as it was: the old bulletin under its own name, no temporary file left.
  EXPECT_EQ(read_file(f.news("ZAZOVURO.BBS")), old);
  EXPECT_EQ(read_file(f.news("ZAZOVURO.CLR")), kOldColor);
  EXPECT_EQ(f.listing(), (std::set<std::string>{"ZAZOVURO.BBS", "ZAZOVURO.CLR"}));

  // Overwrite writes the new bulletin beside the old one, which stays whole; the torn new one goes.
  PairFixture g;
  write_file(g.news("ZAZOVURO.BBS"), kOldPlain);
  outcome = write_pair_in_child(g, WriteMode::Overwrite, false, 100);
  EXPECT_EQ(outcome.status, 101);
  EXPECT_EQ(outcome.error_row, "Runtime error 101 at write NEWS\\BBS.NEW.");
  EXPECT_EQ(read_file(g.news("ZAZOVURO.BBS")), kOldPlain);
  EXPECT_EQ(g.listing(), (std::set<std::string>{"ZAZOVURO.BBS"}));
}

// What the sysop set on the old bulletin stays on the new one, in both modes: its permission bits
// and, where the process may (as root), its owner and group.
TEST(BulletinPair, NewBulletinKeepsTheOldOnesModeOwnerAndGroup) {
  const bool as_root = geteuid() == 0;
  for (const WriteMode mode : {WriteMode::Append, WriteMode::Overwrite}) {
    for (const mode_t bits : {mode_t{0640}, mode_t{0604}, mode_t{0664}}) {
      SCOPED_TRACE(std::string(mode == WriteMode::Append ? "Append" : "Overwrite") + " onto mode " +
                   std::to_string(bits));
      PairFixture f;
      write_file(f.news("ZAZOVURO.BBS"), kOldPlain);
      write_file(f.news("ZAZOVURO.CLR"), kOldColor);
      for (const char* name : {"ZAZOVURO.BBS", "ZAZOVURO.CLR"}) {
        chmod(f.news(name).c_str(), bits);
        if (as_root) {
          EXPECT_EQ(chown(f.news(name).c_str(), 65534, 65534), 0);
        }
      }
      EXPECT_EQ(f.write_pair(mode), 0);
      for (const char* name : {"ZAZOVURO.BBS", "ZAZOVURO.CLR"}) {
        struct stat st;
        ASSERT_EQ(stat(f.news(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, bits) << name;
        if (as_root) {
          EXPECT_EQ(st.st_uid, 65534u) << name;
          EXPECT_EQ(st.st_gid, 65534u) << name;
        }
      }
      EXPECT_EQ(f.listing(), (std::set<std::string>{"ZAZOVURO.BBS", "ZAZOVURO.CLR"}));
    }
  }
}

// Names on disk in another letter case are the bulletins and temporary files themselves;
// files the program makes get upper-case names.
TEST(BulletinPair, NamesAreFoundInAnyCaseAndMadeTheDosWay) {
  struct Case {
    const char* what;
    WriteMode mode;
    std::string base;                                          // the bulletin base name
    std::vector<std::pair<std::string, std::string>> before;   // files in the directory beforehand
    int status;
    std::vector<std::pair<std::string, std::string>> after;    // every file afterwards; "new" and "newcolor" stand
                                                               // for the new bulletins
  };
  const std::string plain = "new", color = "newcolor";
  const Case cases[] = {
      {"Append onto bulletins in lower case", WriteMode::Append, "ZAZOVURO",
       {{"zazovuro.bbs", kOldPlain}, {"Zazovuro.Clr", kOldColor}}, 0,
       {{"zazovuro.bbs", plain + kOldPlain}, {"Zazovuro.Clr", color + kOldColor}}},
      {"Overwrite onto bulletins in lower case", WriteMode::Overwrite, "ZAZOVURO",
       {{"zazovuro.bbs", kOldPlain}, {"zazovuro.clr", kOldColor}}, 0,
       {{"zazovuro.bbs", plain}, {"zazovuro.clr", color}}},
      {"a base name typed in lower case makes upper-case files", WriteMode::Overwrite, "news", {}, 0,
       {{"NEWS.BBS", plain}, {"NEWS.CLR", color}}},
      {"Append with a lower-case base name finds its bulletins", WriteMode::Append, "news",
       {{"NEWS.BBS", kOldPlain}, {"news.clr", kOldColor}}, 0,
       {{"NEWS.BBS", plain + kOldPlain}, {"news.clr", color + kOldColor}}},
      {"a leftover bbs.tmp is a leftover BBS.TMP", WriteMode::Append, "ZAZOVURO",
       {{"ZAZOVURO.BBS", kOldPlain}, {"ZAZOVURO.CLR", kOldColor}, {"bbs.tmp", "leftover"}}, 5,
       {{"ZAZOVURO.BBS", kOldPlain}, {"ZAZOVURO.CLR", kOldColor}, {"bbs.tmp", "leftover"}}},
      {"a leftover bbs.new is removed by Overwrite", WriteMode::Overwrite, "ZAZOVURO",
       {{"ZAZOVURO.BBS", kOldPlain}, {"bbs.new", "never switched in"}, {"CLR.NEW", "never switched in"}}, 0,
       {{"ZAZOVURO.BBS", plain}, {"ZAZOVURO.CLR", color}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PairFixture f;
    // The directory on disk is news/, the node file says NEWS\.
    std::filesystem::rename(f.dir.path / "NEWS", f.dir.path / "news");
    auto in_news = [&](const std::string& name) { return f.dir.file("news/" + name); };
    f.t.run.setup.bulletin_base_name = BoundedText<255>(c.base);
    for (const auto& [name, bytes] : c.before) write_file(in_news(name), bytes);
    EXPECT_EQ(f.write_pair(c.mode), c.status);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(f.dir.path / "news"))
      names.insert(entry.path().filename().string());
    std::set<std::string> expected_names;
    for (const auto& [name, bytes] : c.after) {
      expected_names.insert(name);
      std::string expected = bytes;
      if (expected.rfind(color, 0) == 0) {
        expected.replace(0, color.size(), expected_color(f.input));
      } else if (expected.rfind(plain, 0) == 0) {
        expected.replace(0, plain.size(), expected_plain(f.input));
      }
      EXPECT_EQ(read_file(in_news(name)), expected) << name;
    }
    EXPECT_EQ(names, expected_names);
  }
}

// A leftover new bulletin that is not a plain file is refused before the old bulletin is touched.
TEST(BulletinPair, LeftoverNewBulletinThatIsNoFileStopsOverwriteWith5) {
  PairFixture f;
  write_file(f.news("ZAZOVURO.BBS"), kOldPlain);
  std::filesystem::create_directory(f.dir.path / "NEWS" / "BBS.NEW");
  EXPECT_EQ(f.write_pair(WriteMode::Overwrite), 5);
  EXPECT_EQ(f.error_row(), "Runtime error 005 at delete NEWS\\BBS.NEW.");
  EXPECT_EQ(read_file(f.news("ZAZOVURO.BBS")), kOldPlain);
  EXPECT_EQ(f.listing(), (std::set<std::string>{"ZAZOVURO.BBS", "BBS.NEW"}));
}

// Append may leave out the first lines of each old bulletin; the rest is copied by the usual rules.
TEST(BulletinPair, AppendLeavesOutTheOldLinesReplaced) {
  const std::string across = std::string(65535, 'x') + "\r\nrest\r\n";
  struct Case {
    const char* what;
    std::string old;
    int lines;
    std::string copied;
  };
  const Case cases[] = {
      {"CR LF lines", "one\r\ntwo\r\nthree", 1, "two\r\nthree\r\n"},
      {"CR-only lines", "one\rtwo\rthree\r", 2, "three\r\n"},
      {"an LF alone is part of a line", "one\ntwo\r\nthree\r\n", 1, "three\r\n"},
      {"an LF after the CR belongs to the line left out", "one\r\n\ntwo\r\n", 1, "\ntwo\r\n"},
      {"more lines left out than there are", "one\r\ntwo\r\n", 5, "\r\n"},
      {"0x1A ends the data while lines are left out", "one\r\n\x1A" "two\r\nthree\r\n", 2, "\r\n"},
      {"a CR LF split across blocks", across, 1, "rest\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PairFixture f;
    f.t.run.setup.old_lines_replaced = c.lines;
    write_file(f.news("ZAZOVURO.BBS"), c.old);
    write_file(f.news("ZAZOVURO.CLR"), c.old);
    EXPECT_EQ(f.write_pair(WriteMode::Append), 0);
    EXPECT_EQ(read_file(f.news("ZAZOVURO.BBS")), expected_plain(f.input) + c.copied);
    EXPECT_EQ(read_file(f.news("ZAZOVURO.CLR")), expected_color(f.input) + c.copied);
  }
}

// A run without screens says on standard error what the screen would show, without beep or pause.
TEST(BulletinPair, ScreenlessRunReportsAMissingBulletinOnStandardError) {
  PairFixture f;
  f.t.run.setup.screenless = true;
  write_file(f.news("ZAZOVURO.CLR"), kOldColor);
  const std::string err_path = f.dir.file("stderr");
  const int saved = dup(2);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(err, 0);
  dup2(err, 2);
  close(err);
  const int status = f.write_pair(WriteMode::Append);
  dup2(saved, 2);
  close(saved);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(err_path), "kavorn: NEWS\\ZAZOVURO.BBS: Unable To Find File To Append - Creating New File!\n");
  EXPECT_TRUE(f.t.backend.events.empty());
  EXPECT_TRUE(f.row10_at_waits.empty());
  EXPECT_EQ(read_file(f.news("ZAZOVURO.BBS")), expected_plain(f.input));
  EXPECT_EQ(read_file(f.news("ZAZOVURO.CLR")), expected_color(f.input) + kOldColor);
}

// A break that lands while the pair is written (here during the missing bulletin's beep) waits
// until both bulletins are whole: the beep and the pause run their whole time, then ^C and 255,
// with standard error saying the pair was written and nothing left to rescue.
TEST(BulletinPair, ABreakDuringTheWriteActsOnceThePairIsWhole) {
  PairFixture f;
  write_file(f.news("ZAZOVURO.CLR"), kOldColor);
  f.t.run.ending.newsletter_at_risk = true;
  f.t.backend.on_update = [&f](const Screen&) {
    if (!f.t.backend.events.empty() && f.t.backend.events.back() == "tone 900") f.t.backend.break_pending = true;
  };
  EXPECT_EQ(f.write_pair(WriteMode::Append), 255);
  EXPECT_EQ(f.t.backend.events, kOneBeepAndPause);
  EXPECT_EQ(read_file(f.news("ZAZOVURO.BBS")), expected_plain(f.input));
  EXPECT_EQ(read_file(f.news("ZAZOVURO.CLR")), expected_color(f.input) + kOldColor);
  EXPECT_EQ(f.t.trimmed_row(11), "^C");
  EXPECT_EQ(f.t.run.ending.closing_words, "kavorn: both bulletins were written before the break\n");
  EXPECT_FALSE(f.t.run.ending.newsletter_at_risk) << "a written newsletter would be rescued";
}

// Another run holds the lock on the newsletter directory (a separate process: a flock is per
// open file). With screens the run waits silently in short pauses, where a break still ends it
// with nothing touched; once the other run lets go, the pair is written.
// Holds the write lock on a newsletter directory from another process, as another run would,
// for `milliseconds` (or until killed).
pid_t hold_lock_elsewhere(const std::string& directory, int milliseconds) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    flock(fd, LOCK_EX);
    ssize_t ignored = write(ready[1], "x", 1);
    (void)ignored;
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
    _exit(0);
  }
  char byte = 0;
  const bool locked = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  close(ready[1]);
  return locked ? holder : -1;
}

TEST(BulletinPair, AnotherWriterIsWaitedForAndABreakEndsTheWait) {
  PairFixture f;
  write_file(f.news("ZAZOVURO.BBS"), kOldPlain);
  write_file(f.news("ZAZOVURO.CLR"), kOldColor);
  const pid_t holder = hold_lock_elsewhere(f.news(""), 60000);
  ASSERT_GT(holder, 0);
  int waits = 0;
  f.t.backend.on_update = [&](const Screen&) {
    if (!f.t.backend.events.empty() && f.t.backend.events.back() == "wait 50" && ++waits == 20)
      f.t.backend.break_pending = true;
  };
  EXPECT_EQ(f.write_pair(WriteMode::Append), 255);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_GE(waits, 20);
  EXPECT_EQ(read_file(f.news("ZAZOVURO.BBS")), kOldPlain);
  EXPECT_EQ(read_file(f.news("ZAZOVURO.CLR")), kOldColor);
  EXPECT_EQ(f.listing(), (std::set<std::string>{"ZAZOVURO.BBS", "ZAZOVURO.CLR"}));
  EXPECT_EQ(f.t.run.ending.closing_words, "") << "with screens the wait is silent";

  // The other run lets go while this one waits: the pair is written.
  PairFixture g;
  write_file(g.news("ZAZOVURO.BBS"), kOldPlain);
  write_file(g.news("ZAZOVURO.CLR"), kOldColor);
  const pid_t brief = hold_lock_elsewhere(g.news(""), 200);
  ASSERT_GT(brief, 0);
  EXPECT_EQ(g.write_pair(WriteMode::Append), 0);
  waitpid(brief, nullptr, 0);
  EXPECT_NE(std::find(g.t.backend.events.begin(), g.t.backend.events.end(), "wait 50"), g.t.backend.events.end())
      << "the run did not wait";
  EXPECT_EQ(read_file(g.news("ZAZOVURO.BBS")), expected_plain(g.input) + kOldPlain);
  EXPECT_EQ(read_file(g.news("ZAZOVURO.CLR")), expected_color(g.input) + kOldColor);
}

// A correction looks at both newest newsletters again before it writes: changed since they were
// read back, the run is refused with status 2 and nothing changed.
TEST(BulletinPair, ACorrectionWhoseNewestNewsletterChangedIsRefused) {
  PairFixture f;
  const std::string plain = expected_plain(f.input) + kOldPlain;
  const std::string color = expected_color(f.input) + kOldColor;
  write_file(f.news("ZAZOVURO.BBS"), plain);
  write_file(f.news("ZAZOVURO.CLR"), color);
  f.t.run.setup.correcting = true;
  f.t.run.setup.old_lines_replaced = 24;
  f.t.run.setup.newest_plain_read_back = plain.substr(0, expected_plain(f.input).size());
  f.t.run.setup.newest_color_read_back = "another newsletter\r\n";
  EXPECT_EQ(f.write_pair(WriteMode::Append), 2);
  EXPECT_EQ(f.t.run.ending.closing_words,
            "kavorn: NEWS\\ZAZOVURO.CLR: its newest newsletter changed while it was being corrected (another run "
            "wrote the pair); nothing was changed\n");
  EXPECT_EQ(read_file(f.news("ZAZOVURO.BBS")), plain);
  EXPECT_EQ(read_file(f.news("ZAZOVURO.CLR")), color);
  EXPECT_EQ(f.listing(), (std::set<std::string>{"ZAZOVURO.BBS", "ZAZOVURO.CLR"}));

  // Read back as it still is: the corrected newsletter takes the newest one's place.
  f.t.run.ending.closing_words.clear();
  f.t.run.setup.newest_color_read_back = color.substr(0, expected_color(f.input).size());
  EXPECT_EQ(f.write_pair(WriteMode::Append), 0);
  EXPECT_EQ(read_file(f.news("ZAZOVURO.BBS")), plain);
  EXPECT_EQ(read_file(f.news("ZAZOVURO.CLR")), color);
}
