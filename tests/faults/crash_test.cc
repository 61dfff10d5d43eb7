// An Append onto large old bulletins, killed with SIGKILL at calls spread over
// the whole run (strace ends the program at the Nth call of a kind on the
// bulletin files, counted on each thread apart: the same moments every run,
// the kill at whichever of the two copies' threads reaches its moment first
// while both copy). After every kill each old bulletin is
// whole, byte for byte, in the bulletin or in its temporary file, and the next
// Append stops at a leftover temporary file of either (error 5) without touching either.
//
// CI runs a short version; a longer one, for instance:
//   env KAVORN_CRASH_MB=200 KAVORN_CRASH_KILLS=50 build/kavorn_faults --gtest_filter='Crash.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "support/needed_tools.h"

namespace {

long setting_or(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atol(value) : fallback;
}

// One call the program makes on the watched files, and its number among the calls of its kind.
// A moment of an Append to kill it at: the Nth call of a name.
using KillMoment = TracedCall;

// The calls on the watched paths in the order an undisturbed run makes them.
std::vector<KillMoment> calls_of_a_whole_run(const std::vector<std::string>& watched, const BbsWithOldPair& bbs) {
  ScratchDirectory trace;
  const std::string trace_file = (trace.path / "calls").string();
  std::vector<std::string> command = {STRACE_BINARY, "-f", "-qq", "-o", trace_file, "-E", kNoLeakCheckUnderPtrace};
  for (const std::string& path : watched) command.insert(command.end(), {"-P", path});
  command.push_back(kavorn_binary());
  const PipedOutcome run = run_piped(bbs.root.path, command, keys_of_run('A', '\n'));
  EXPECT_EQ(run.status, 0) << run.errors;
  return calls_in_trace(trace_file);
}

void set_out_again(const BbsWithOldPair& bbs) {
  for (const char* temp : {"BBS.TMP", "CLR.TMP"}) std::filesystem::remove(bbs.news(temp));
  bbs.root.write("NEWS/ZAZOVURO.BBS", bbs.old_plain);
  bbs.root.write("NEWS/ZAZOVURO.CLR", bbs.old_color);
}

// Where one old bulletin survived the kill; empty when it was lost.
std::string where_whole(const BbsWithOldPair& bbs, const std::string& bulletin, const std::string& temp,
                        const std::string& old, const std::string& fresh) {
  const bool temp_there = bbs.exists(temp);
  if (temp_there && bbs.read(temp) == old) {
    // The bulletin beside it is being written: a beginning of the new newsletter and the old ones, if anything.
    if (check_file(bbs, bulletin, Holds::kPartOfNewThenOld, old, fresh).empty()) return "temporary";
    return "";
  }
  if (temp_there) return "";
  if (check_file(bbs, bulletin, Holds::kOld, old, fresh).empty()) return "untouched";
  if (check_file(bbs, bulletin, Holds::kNewThenOld, old, fresh).empty()) return "appended";
  return "";
}

TEST(Crash, KilledAnywhereInAnAppendOntoLargeBulletinsLosesNothing) {
  if (std::string(STRACE_BINARY).empty()) GTEST_SKIP() << tool_not_found("strace");
  const long megabytes = setting_or("KAVORN_CRASH_MB", 20);
  const long kills = setting_or("KAVORN_CRASH_KILLS", 8);
  const std::size_t size = static_cast<std::size_t>(megabytes) * 1024 * 1024;
  BbsWithOldPair bbs(old_newsletters(size, "Plain"), old_newsletters(size / 2, "Color"));
  const FreshPair& fresh = fresh_pair();
  // Each file by its path and, for the calls made through the opened newsletter directory, by its name.
  std::vector<std::string> watched;
  for (const char* name : {"ZAZOVURO.BBS", "BBS.TMP", "ZAZOVURO.CLR", "CLR.TMP"})
    watched.insert(watched.end(), {bbs.news(name).string(), name});
  // Each thread's calls together, the first thread's first: each thread makes its own calls in the
  // same order every run, where the two threads' calls interleave differently from run to run.
  std::vector<KillMoment> calls = calls_of_a_whole_run(watched, bbs);
  std::stable_sort(calls.begin(), calls.end(),
                   [](const KillMoment& a, const KillMoment& b) { return a.thread < b.thread; });
  ASSERT_GT(calls.size(), 20u);

  // Moments spread over the run, the first and the last call among them, and the narrow ones:
  // each rename and delete, and the call right after it.
  std::set<std::size_t> moments;
  for (long k = 0; k < kills; ++k)
    moments.insert(kills == 1 ? 0 : static_cast<std::size_t>(k) * (calls.size() - 1) / static_cast<std::size_t>(kills - 1));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name != "renameat2" && calls[i].name != "unlinkat") continue;
    moments.insert(i);
    if (i + 1 < calls.size()) moments.insert(i + 1);
  }

  std::map<std::string, int> outcomes;
  for (const std::size_t at : moments) {
    const KillMoment& moment = calls[at];
    const std::string when = moment.name + " number " + std::to_string(moment.number);
    SCOPED_TRACE("killed at " + when);
    set_out_again(bbs);
    const PipedOutcome killed = run_piped(
        bbs.root.path,
        under_strace(watched, {moment.name + ":signal=KILL:when=" + std::to_string(moment.number)}),
        keys_of_run('A', '\n'));
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.errors;

    const std::string plain = where_whole(bbs, "ZAZOVURO.BBS", "BBS.TMP", bbs.old_plain, fresh.plain);
    const std::string color = where_whole(bbs, "ZAZOVURO.CLR", "CLR.TMP", bbs.old_color, fresh.color);
    EXPECT_NE(plain, "") << "the old plain newsletters are lost";
    EXPECT_NE(color, "") << "the old color newsletters are lost";
    ++outcomes[plain + "/" + color];

    // The next Append, undisturbed.
    const bool plain_left = bbs.exists("BBS.TMP");
    const bool color_left = bbs.exists("CLR.TMP");
    // A bulletin the kill left just made is there and empty, which is not the same as not there.
    const bool plain_there = bbs.exists("ZAZOVURO.BBS"), color_there = bbs.exists("ZAZOVURO.CLR");
    const std::string plain_before = plain_there ? bbs.read("ZAZOVURO.BBS") : "";
    const std::string color_before = color_there ? bbs.read("ZAZOVURO.CLR") : "";
    const PipedOutcome next = run_piped(bbs.root.path, {kavorn_binary()}, keys_of_run('A', '\n'));
    if (plain_left || color_left) {
      // A leftover of either file stops the next Append before it touches either.
      EXPECT_EQ(next.status, 5);
      // (The whole message, which wraps on the screen, is read at a real terminal in the file fault table.)
      EXPECT_NE(next.output.find("Runtime error 005 at"), std::string::npos);
      EXPECT_TRUE(plain_there ? bbs.read("ZAZOVURO.BBS") == plain_before : !bbs.exists("ZAZOVURO.BBS"))
          << "the plain bulletin was touched";
      EXPECT_TRUE(color_there ? bbs.read("ZAZOVURO.CLR") == color_before : !bbs.exists("ZAZOVURO.CLR"))
          << "the color bulletin was touched";
      EXPECT_TRUE(!plain_left || bbs.read("BBS.TMP") == bbs.old_plain) << "BBS.TMP was touched";
      EXPECT_TRUE(!color_left || bbs.read("CLR.TMP") == bbs.old_color) << "CLR.TMP was touched";
    } else {
      EXPECT_EQ(next.status, 0) << next.errors;
    }
  }
  std::string summary;
  for (const auto& [where, count] : outcomes) summary += where + " x" + std::to_string(count) + "  ";
  RecordProperty("outcomes", summary);
  std::printf("%zu calls on the bulletin files; %zu kills, plain/color afterwards: %s\n", calls.size(),
              moments.size(), summary.c_str());
}

}  // namespace
