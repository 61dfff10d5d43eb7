// Two runs that meet: a first run is held by strace at each file operation of its write in
// turn while a second run, a separate process, writes the same pair. One writer at a time:
// the second waits for the first, so the pair ends as if they had run one after the other,
// every newsletter a run reported written is in both bulletins exactly once, and no
// bulletin is ever missing. A correction that cron's Append overtakes, and a pair whose
// halves disagree, are refused with nothing changed.
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_support.h"
#include "faults/terminal_checks.h"
#include "support/needed_tools.h"
#include "support/shell_tools.h"
#include "support/terminal_session.h"

namespace {

constexpr const char* kPlain = "ZAZOVURO.BBS";
constexpr const char* kColor = "ZAZOVURO.CLR";
constexpr int kHoldMicroseconds = 300000;

// A newsletter text file for --from whose subject and lines name it.
std::string newsletter_text(const std::string& name) {
  std::string text = name + "\n";
  for (int n = 1; n <= 14; ++n) text += name + " line " + std::to_string(n) + "\n";
  return text;
}

// The pair a newsletter file makes alone, written by --from into an empty BBS.
FreshPair pair_of(const std::string& name) {
  static std::map<std::string, FreshPair> made;
  if (!made.count(name)) {
    BbsWithOldPair bbs("", "");
    std::filesystem::remove(bbs.news(kPlain));
    std::filesystem::remove(bbs.news(kColor));
    bbs.root.write("news.txt", newsletter_text(name));
    const PipedOutcome run = run_piped(bbs.root.path, {kavorn_binary(), "--from", "news.txt", "--overwrite"}, "");
    EXPECT_EQ(run.status, 0) << run.errors;
    made[name] = FreshPair{bbs.read(kPlain), bbs.read(kColor)};
  }
  return made[name];
}

// The watched names: each file the write touches, by its path and by its name alone (the
// calls made through the opened newsletter directory).
std::vector<std::string> watched_files(const BbsWithOldPair& bbs) {
  std::vector<std::string> watched;
  for (const char* name : {kPlain, kColor, "BBS.TMP", "CLR.TMP", "BBS.NEW", "CLR.NEW"})
    watched.insert(watched.end(), {bbs.news(name).string(), name});
  return watched;
}

// One call of a run on the watched files, with its number among the calls of its kind.
using Call = TracedCall;

// The calls a whole --from run makes on the watched files, in order.
std::vector<Call> calls_of(BbsWithOldPair& bbs, const std::vector<std::string>& command) {
  ScratchDirectory trace;
  const std::string trace_file = (trace.path / "calls").string();
  std::vector<std::string> traced = {STRACE_BINARY, "-f", "-qq", "-o", trace_file, "-E", kNoLeakCheckUnderPtrace};
  for (const std::string& path : watched_files(bbs)) traced.insert(traced.end(), {"-P", path});
  traced.insert(traced.end(), command.begin(), command.end());
  const PipedOutcome run = run_piped(bbs.root.path, traced, "");
  EXPECT_EQ(run.status, 0) << run.errors;
  return calls_in_trace(trace_file);
}

// The system call number strace holds the program at, for seeing that it is there; -1 for one
// this table lacks (the second run then starts after a while).
long call_number(const std::string& name) {
  static const std::map<std::string, long> numbers = {
      {"openat", SYS_openat},   {"renameat2", SYS_renameat2}, {"renameat", SYS_renameat}, {"unlinkat", SYS_unlinkat},
      {"fsync", SYS_fsync},     {"write", SYS_write},         {"read", SYS_read},         {"close", SYS_close},
      {"linkat", SYS_linkat},   {"fchown", SYS_fchown},       {"fchmod", SYS_fchmod},     {"fstat", SYS_fstat},
      {"newfstatat", SYS_newfstatat}, {"lseek", SYS_lseek},   {"pread64", SYS_pread64},
  };
  const auto found = numbers.find(name);
  return found == numbers.end() ? -1 : found->second;
}

struct Meeting {
  const char* what;
  const char* first;   // --append or --overwrite
  const char* second;
};

const Meeting kMeetings[] = {
    {"Append and Append", "--append", "--append"},
    {"Overwrite and Overwrite", "--overwrite", "--overwrite"},
    {"Append and Overwrite", "--append", "--overwrite"},
    {"Overwrite and Append", "--overwrite", "--append"},
};

// What one bulletin must hold after the first run and then the second.
std::string after_both(const Meeting& meeting, const std::string& old, const std::string& first,
                       const std::string& second) {
  const std::string after_first = first + (std::string(meeting.first) == "--append" ? old : "");
  return second + (std::string(meeting.second) == "--append" ? after_first : "");
}

// How often `part` is in `text`.
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void PrintTo(const Meeting& meeting, std::ostream* out) { *out << meeting.what; }

class MeetingRuns : public ::testing::TestWithParam<Meeting> {};

TEST_P(MeetingRuns, TheSecondRunWaitsForTheFirstAtEveryFileOperation) {
  if (std::string(STRACE_BINARY).empty()) GTEST_SKIP() << tool_not_found("strace");
  const FreshPair first = pair_of("First run"), second = pair_of("Second run");
  const Meeting& meeting = GetParam();
  int held = 0;
  {
    BbsWithOldPair bbs(old_newsletters(6000, "Plain"), old_newsletters(5000, "Color"));
    bbs.root.write("first.txt", newsletter_text("First run"));
    bbs.root.write("second.txt", newsletter_text("Second run"));
    const std::vector<std::string> first_command = {kavorn_binary(), "--from", "first.txt", meeting.first};
    const std::vector<Call> calls = calls_of(bbs, first_command);
    ASSERT_GT(calls.size(), 5u) << meeting.what;
    for (const Call& call : calls) {
      SCOPED_TRACE(std::string(meeting.what) + ", the first held at " + call.name + " number " +
                   std::to_string(call.number));
      bbs.root.write("NEWS/ZAZOVURO.BBS", bbs.old_plain);
      bbs.root.write("NEWS/ZAZOVURO.CLR", bbs.old_color);
      std::vector<std::string> held_first = under_strace(
          watched_files(bbs), {call.name + ":delay_enter=" + std::to_string(kHoldMicroseconds) + ":when=" +
                               std::to_string(call.number)});
      held_first.insert(held_first.end(), first_command.begin() + 1, first_command.end());
      PipedOutcome first_run;
      std::thread first_thread([&] { first_run = run_piped(bbs.root.path, held_first, ""); });
      const long number = call_number(call.name);
      if (number < 0 || !wait_for_call(bbs.root.path, number)) usleep(kHoldMicroseconds / 4);
      const PipedOutcome second_run =
          run_piped(bbs.root.path, {kavorn_binary(), "--from", "second.txt", meeting.second}, "");
      first_thread.join();
      ++held;
      EXPECT_EQ(first_run.status, 0) << first_run.errors;
      EXPECT_EQ(second_run.status, 0) << second_run.errors;
      ASSERT_TRUE(bbs.exists(kPlain) && bbs.exists(kColor)) << "a bulletin is missing";
      const std::string plain = bbs.read(kPlain), color = bbs.read(kColor);
      EXPECT_TRUE(plain == after_both(meeting, bbs.old_plain, first.plain, second.plain))
          << "the plain bulletin is not the first run's write and then the second's";
      EXPECT_TRUE(color == after_both(meeting, bbs.old_color, first.color, second.color))
          << "the color bulletin is not the first run's write and then the second's";
      EXPECT_EQ(count_of(plain, "Second run line 14"), 1);
      EXPECT_EQ(count_of(color, "Second run line 14"), 1);
      EXPECT_EQ(count_of(plain, "First run line 14"), count_of(color, "First run line 14"));
      EXPECT_FALSE(bbs.exists("BBS.TMP") || bbs.exists("CLR.TMP") || bbs.exists("BBS.NEW") || bbs.exists("CLR.NEW"));
      if (HasFailure()) return;
    }
  }
  std::printf("%s: the first run held at each of its %d file operations in turn\n", meeting.what, held);
}

INSTANTIATE_TEST_SUITE_P(EachPair, MeetingRuns, ::testing::ValuesIn(kMeetings),
                         [](const ::testing::TestParamInfo<Meeting>& row) { return std::to_string(row.index); });

// Three newsletters appended from files.
struct ThreeNewsletters {
  BbsWithOldPair bbs{"", ""};
  ThreeNewsletters() {
    std::filesystem::remove(bbs.news(kPlain));
    std::filesystem::remove(bbs.news(kColor));
    for (const char* name : {"Issue 1", "Issue 2", "Issue 3"}) {
      bbs.root.write("news.txt", newsletter_text(name));
      EXPECT_EQ(run_piped(bbs.root.path, {kavorn_binary(), "--from", "news.txt", "--append"}, "").status, 0);
    }
  }
};

// Opens the correction at a real terminal and changes line 3 of the newest newsletter.
void correct_line_3(const TerminalSession& session) {
  ASSERT_TRUE(session.wait_for_text("Do You Want To Change This? (Y/N)")) << session.picture();
  session.send_bytes("N");
  ASSERT_TRUE(session.wait_for_text("Edit Which Line?")) << session.picture();
  session.send_bytes("3\rline\rLINE\r");
  ASSERT_TRUE(session.wait_for_text("Is This Information Correct? (Y/N)")) << session.picture();
  session.send_bytes("Y");
  ASSERT_TRUE(session.wait_for_text("Enter Your Choice")) << session.picture();
}

// While the sysop corrects, cron appends: the correction's Append would otherwise take cron's
// newsletter for the one being corrected and drop it.
TEST(RunsThatMeet, ACorrectionOvertakenByCronIsRefusedWithNothingChanged) {
  ThreeNewsletters three;
  BbsWithOldPair& bbs = three.bbs;
  TerminalSession session({bbs.root.path, {}, {kavorn_binary(), "--correct"}, {}, 80, 25, {}});
  ASSERT_TRUE(session.wait_for_text("Do You Want To Change This? (Y/N)")) << session.picture();
  bbs.root.write("cron.txt", newsletter_text("From cron"));
  const PipedOutcome cron = run_piped(bbs.root.path, {kavorn_binary(), "--from", "cron.txt", "--append"}, "");
  ASSERT_EQ(cron.status, 0) << cron.errors;
  const std::string plain = bbs.read(kPlain), color = bbs.read(kColor);
  correct_line_3(session);
  if (HasFatalFailure()) return;
  session.send_bytes("A");
  EXPECT_EQ(session.exit_status(), 2) << session.picture();
  ASSERT_TRUE(session.wait_for_text("EXIT:")) << session.picture();
  EXPECT_NE(session.joined().find("its newest newsletter changed while it was being corrected"), std::string::npos)
      << session.picture();
  expect_terminal_as_found(session);
  EXPECT_TRUE(bbs.read(kPlain) == plain) << "the plain bulletin was changed";
  EXPECT_TRUE(bbs.read(kColor) == color) << "the color bulletin was changed";
  EXPECT_EQ(count_of(bbs.read(kPlain), "From cron line 14"), 1);
  // The correction is not lost: it is in the rescue file.
  ASSERT_TRUE(std::filesystem::exists(bbs.root.path / "KAVORN.SAV")) << session.picture();
  EXPECT_NE(file_contents(bbs.root.path / "KAVORN.SAV").find("Issue 3 LINE 3"), std::string::npos);
  // It can't replace the newest newsletter any more: the way it names is the ordinary one.
  const std::string told = session.joined();
  EXPECT_NE(told.find("no longer the newest"), std::string::npos) << session.picture();
  EXPECT_NE(told.find("--append"), std::string::npos) << session.picture();
  EXPECT_EQ(told.find("finish it with: kavorn --correct --from"), std::string::npos) << session.picture();
}

// The .CLR a newsletter behind the .BBS (a run cut off between them): a correction would
// replace the .CLR's newest, an older one, and lose it.
TEST(RunsThatMeet, APairWhoseNewestNewslettersDifferIsRefusedBeforeTheEditorOpens) {
  ThreeNewsletters three;
  BbsWithOldPair& bbs = three.bbs;
  const std::string plain = bbs.read(kPlain);
  const std::string color = bbs.read(kColor);
  const std::string behind = color.substr(pair_of("Issue 3").color.size());
  bbs.root.write("NEWS/ZAZOVURO.CLR", behind);
  TerminalSession session({bbs.root.path, {}, {kavorn_binary(), "--correct"}, {}, 80, 25, {}});
  EXPECT_EQ(session.exit_status(), 2) << session.picture();
  ASSERT_TRUE(session.wait_for_text("EXIT:")) << session.picture();
  EXPECT_NE(session.joined().find("its newest newsletter differs from the plain bulletin's in the subject; "
                                  "nothing was changed"),
            std::string::npos)
      << session.picture();
  EXPECT_EQ(session.joined().find("Do You Want To Change This?"), std::string::npos) << "the editor opened";
  EXPECT_TRUE(bbs.read(kPlain) == plain);
  EXPECT_TRUE(bbs.read(kColor) == behind);
}

// A break (each of its signals) that lands while the pair is written waits until it is whole. A
// run from a file then ends with status 0, since a script reads the status and would write the
// newsletter again; at a terminal the break acts as anywhere (^C, 255). Either way standard error
// says the pair was written, and nothing is rescued.
TEST(RunsThatMeet, ABreakDuringTheWriteWaitsUntilThePairIsWhole) {
  if (std::string(STRACE_BINARY).empty()) GTEST_SKIP() << tool_not_found("strace");
  const FreshPair fresh = pair_of("Board news");
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    BbsWithOldPair bbs(old_newsletters(6000, "Plain"), old_newsletters(5000, "Color"));
    bbs.root.write("news.txt", newsletter_text("Board news"));
    // Held in the middle of the plain bulletin's copy.
    // Held long enough to be seen there on a machine busy with other tests (under the sanitizers too).
    std::vector<std::string> command = under_strace(watched_files(bbs), {"read:delay_enter=1500000:when=1"});
    command.insert(command.end(), {"--from", "news.txt", "--append"});
    PipedOutcome run;
    std::thread writer([&] { run = run_piped(bbs.root.path, command, ""); });
    const bool held = wait_for_call(bbs.root.path, SYS_read);
    if (held) kill(program_in(bbs.root.path), signal_number);
    writer.join();
    ASSERT_TRUE(held) << "the run was not seen held in its copy";
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("kavorn: both bulletins were written before the break"), std::string::npos)
        << run.errors;
    EXPECT_TRUE(bbs.read(kPlain) == fresh.plain + bbs.old_plain);
    EXPECT_TRUE(bbs.read(kColor) == fresh.color + bbs.old_color);
  }

  // At a terminal: a SIGTERM in Append's copy is not swallowed.
  BbsWithOldPair bbs(old_newsletters(6000, "Plain"), old_newsletters(5000, "Color"));
  const FreshPair& typed = fresh_pair();
  TerminalSession session(
      {bbs.root.path, {}, under_strace(watched_files(bbs), {"read:delay_enter=1500000:when=1"}), {}, 80, 25, {}});
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  session.send_bytes(keys_of_run('A', '\r'));
  ASSERT_TRUE(wait_for_call(bbs.root.path, SYS_read));
  kill(program_in(bbs.root.path), SIGTERM);
  EXPECT_EQ(session.exit_status(), 255) << session.picture();
  ASSERT_TRUE(session.wait_for_text("EXIT:")) << session.picture();
  EXPECT_NE(session.joined().find("^C"), std::string::npos) << session.picture();
  EXPECT_NE(session.joined().find("kavorn: both bulletins were written before the break"), std::string::npos)
      << session.picture();
  expect_terminal_as_found(session);
  EXPECT_TRUE(bbs.read(kPlain) == typed.plain + bbs.old_plain);
  EXPECT_TRUE(bbs.read(kColor) == typed.color + bbs.old_color);
  EXPECT_FALSE(std::filesystem::exists(bbs.root.path / "KAVORN.SAV")) << "a written newsletter was rescued";
}

}  // namespace

namespace {

// True while another process holds the lock on the directory.
bool locked_elsewhere(const std::filesystem::path& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool taken = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return taken;
}

// Without screens, a run that waits for another's write step says so after a second, naming the
// newsletter directory (the lock records no owner), and writes once it may.
TEST(RunsThatMeet, ARunFromAFileThatWaitsSaysForWhatAfterASecond) {
  if (access("/usr/bin/flock", X_OK) != 0) GTEST_SKIP() << "flock(1) is not installed";
  BbsWithOldPair bbs(old_newsletters(3000, "Plain"), old_newsletters(3000, "Color"));
  bbs.root.write("news.txt", newsletter_text("Board news"));
  std::thread holder([&] { run_piped(bbs.root.path, {"/usr/bin/flock", bbs.news("").string(), "sleep", "1.6"}, ""); });
  for (int tries = 0; tries < 200 && !locked_elsewhere(bbs.news("")); ++tries) usleep(10'000);
  const PipedOutcome run = run_piped(bbs.root.path, {kavorn_binary(), "--from", "news.txt", "--append"}, "");
  holder.join();
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "kavorn: waiting for another run to finish writing the bulletins in " + bbs.dos_news + "\n");
  EXPECT_TRUE(bbs.read(kPlain) == pair_of("Board news").plain + bbs.old_plain);
}

}  // namespace

namespace {

// A correction at a real terminal, held at each of its calls on the bulletin files in turn
// (its read-back at the start and its check and write at the end) while cron's Append runs.
// Cron always writes; the correction either writes (cron's newsletter then lands on top of it)
// or, when cron came in between its read-back and its write, is refused with nothing changed
// and rescued. Either way every newsletter reported written is in both bulletins once.
// The calls are held in four parts, each test a quarter of them, so each stays short.
class HeldCorrection : public ::testing::TestWithParam<int> {};
constexpr std::size_t kParts = 4;

// The calls a whole correction makes on the bulletin files, in order.
std::vector<Call> calls_of_a_correction(const std::vector<std::string>& watched) {
  ThreeNewsletters three;
  ScratchDirectory trace;
  const std::string trace_file = (trace.path / "calls").string();
  std::vector<std::string> command = {STRACE_BINARY, "-f", "-qq", "-o", trace_file, "-E", kNoLeakCheckUnderPtrace};
  for (const std::string& name : watched) command.insert(command.end(), {"-P", name});
  command.insert(command.end(), {kavorn_binary(), "--correct"});
  {
    TerminalSession session({three.bbs.root.path, {}, command, {}, 80, 25, {}});
    correct_line_3(session);
    session.send_bytes("A");
    EXPECT_EQ(session.exit_status(), 0) << session.picture();
  }
  return calls_in_trace(trace_file);
}

TEST_P(HeldCorrection, CronsAppendWaitsAndNothingIsLost) {
  if (std::string(STRACE_BINARY).empty()) GTEST_SKIP() << tool_not_found("strace");
  // The bulletin files as a correction names them: by the path below the starting directory
  // at its read-back, by the name alone through the opened directory at its write.
  ThreeNewsletters probe;
  std::vector<std::string> watched = watched_files(probe.bbs);
  for (const char* name : {kPlain, kColor}) watched.push_back(std::string("NEWS/") + name);
  const std::vector<Call> all = calls_of_a_correction(watched);
  ASSERT_GT(all.size(), 5u);
  std::map<std::string, int> outcomes;
  for (std::size_t i = static_cast<std::size_t>(GetParam()); i < all.size(); i += kParts) {
    const Call& call = all[i];
    SCOPED_TRACE("the correction held at " + call.name + " number " + std::to_string(call.number));
    ThreeNewsletters three;
    BbsWithOldPair& bbs = three.bbs;
    const std::string plain_before = bbs.read(kPlain), color_before = bbs.read(kColor);
    bbs.root.write("cron.txt", newsletter_text("From cron"));
    std::vector<std::string> command = {STRACE_BINARY, "-f", "-qq", "-o", "/dev/null", "-E", kNoLeakCheckUnderPtrace};
    for (const std::string& name : watched) command.insert(command.end(), {"-P", name});
    command.insert(command.end(), {"-e", "inject=" + call.name + ":delay_enter=" +
                                             std::to_string(kHoldMicroseconds) + ":when=" + std::to_string(call.number),
                                   kavorn_binary(), "--correct"});
    TerminalSession session({bbs.root.path, {}, command, {}, 80, 25, {}});
    const long number = call_number(call.name);
    PipedOutcome cron;
    bool cron_ran = false;
    auto run_cron = [&] {
      cron = run_piped(bbs.root.path, {kavorn_binary(), "--from", "cron.txt", "--append"}, "");
      cron_ran = true;
    };
    // Held at its read-back: cron comes while it is held.
    if (number > 0 && wait_for_call(bbs.root.path, number, 1500)) run_cron();
    correct_line_3(session);
    if (HasFatalFailure()) return;
    session.send_bytes("A");
    if (!cron_ran) {
      if (number < 0 || !wait_for_call(bbs.root.path, number)) usleep(kHoldMicroseconds / 4);
      run_cron();
    }
    const int status = session.exit_status();
    EXPECT_EQ(cron.status, 0) << cron.errors;
    const std::string plain = bbs.read(kPlain), color = bbs.read(kColor);
    EXPECT_EQ(count_of(plain, "From cron line 14"), 1);
    EXPECT_EQ(count_of(color, "From cron line 14"), 1);
    const FreshPair cron_pair = pair_of("From cron");
    if (status == 0) {
      // Corrected, then cron on top: the corrected line once in each, the old line 3 gone.
      EXPECT_EQ(count_of(plain, "Issue 3 LINE 3"), 1);
      EXPECT_EQ(count_of(color, "Issue 3 LINE 3"), 1);
      EXPECT_EQ(count_of(plain, "Issue 3 line 3"), 0);
      EXPECT_TRUE(plain.compare(0, cron_pair.plain.size(), cron_pair.plain) == 0) << "cron's newsletter is not on top";
      ++outcomes["corrected, then cron's Append"];
    } else {
      EXPECT_EQ(status, 2) << session.picture();
      EXPECT_TRUE(plain == cron_pair.plain + plain_before) << "the refused correction changed the plain bulletin";
      EXPECT_TRUE(color == cron_pair.color + color_before) << "the refused correction changed the color bulletin";
      EXPECT_TRUE(std::filesystem::exists(bbs.root.path / "KAVORN.SAV")) << "the refused correction was not rescued";
      ++outcomes["cron's Append in between, the correction refused"];
    }
    EXPECT_FALSE(bbs.exists("BBS.TMP") || bbs.exists("CLR.TMP") || bbs.exists("BBS.NEW") || bbs.exists("CLR.NEW"));
    if (HasFailure()) return;
  }
  std::string summary;
  for (const auto& [what, count] : outcomes) summary += what + " x" + std::to_string(count) + "; ";
  std::printf("%zu calls of a correction, part %d held: %s\n", all.size(), GetParam() + 1, summary.c_str());
}

INSTANTIATE_TEST_SUITE_P(EachQuarterOfTheCalls, HeldCorrection, ::testing::Values(0, 1, 2, 3));

}  // namespace

namespace {

// A file system that refuses the lock (NFS without a lock daemon): the run says so once, at its
// end, and writes the pair all the same.
TEST(RunsThatMeet, AFileSystemThatRefusesTheLockIsSaidAndTheRunGoesOn) {
  if (std::string(STRACE_BINARY).empty()) GTEST_SKIP() << tool_not_found("strace");
  BbsWithOldPair bbs(old_newsletters(3000, "Plain"), old_newsletters(3000, "Color"));
  bbs.root.write("news.txt", newsletter_text("Board news"));
  std::string news = bbs.news("").string();
  news.pop_back();
  std::vector<std::string> command = under_strace({news}, {"flock:error=ENOLCK"});
  command.insert(command.end(), {"--from", "news.txt", "--append"});
  const PipedOutcome run = run_piped(bbs.root.path, command, "");
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "kavorn: " + bbs.dos_news +
                            ": the file system refuses a lock (No locks available): runs on other machines are not "
                            "kept apart\n");
  EXPECT_TRUE(bbs.read(kPlain) == pair_of("Board news").plain + bbs.old_plain);
}

}  // namespace
