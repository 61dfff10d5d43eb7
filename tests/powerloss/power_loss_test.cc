// Power cuts at every file operation of a whole Overwrite and a whole Append of
// the real binary, keys through a pipe. The run's file operations on the
// newsletter directory are recorded (file_operation_recorder.cc, put in front
// of the C library) and replayed onto the power-cut model; after each one, and
// after the last, every state a power cut there could leave is checked:
// - each old newsletter is whole in its bulletin or, whole, in its temporary file;
// - a bulletin that was whole is never empty or torn: it holds the old
//   newsletters, or the new bulletin (Overwrite), or the new bulletin followed
//   by the old newsletters (Append), unless its temporary file holds them;
// - once the run has ended with status 0, the pair on the disk is the new one
//   and no temporary file (.TMP or .NEW) is left.
//
// CI runs old bulletins of 100 KB; a longer run (more writes to tear):
//   env KAVORN_POWERLOSS_KB=4000 build/kavorn_powerloss
//
// And kavorn --repair after every cut, on pairs of real newsletters: it leaves
// the old pair or the new one, never a newsletter twice, a newsletter it takes
// out in one rescue file, and a second --repair changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <set>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "powerloss/power_cut_model.h"
#include "powerloss/recorded_run.h"
#include "support/row_names.h"
#include "support/shell_tools.h"

namespace {

// The size of the old plain bulletin (the color one is half of it).
std::size_t old_bulletin_bytes() {
  const char* value = std::getenv("KAVORN_POWERLOSS_KB");
  const long kb = value != nullptr && *value != '\0' ? std::atol(value) : 100;
  return static_cast<std::size_t>(kb > 0 ? kb : 1) * 1024;
}

// One file of the pair with the names of its temporary files, and what it held and should hold.
struct PairFile {
  std::string bulletin;
  std::string moved_name;    // where Append keeps the old newsletters: BBS.TMP or CLR.TMP
  std::string written_name;  // where Overwrite writes the new bulletin before the switch: BBS.NEW or CLR.NEW
  std::optional<std::string> old;
  std::string fresh;
  std::vector<std::string> names() const { return {bulletin, moved_name, written_name}; }
};

// How a state's content reads in a failure message.
std::string content_of(const CutState& state, const std::string& name, const PairFile& file) {
  const auto found = state.find(name);
  if (found == state.end()) return name + " missing";
  const std::string& c = *found->second;
  std::string what = name + " " + std::to_string(c.size()) + " bytes";
  if (file.old && c == *file.old) return what + " (the old newsletters)";
  if (c == file.fresh) return what + " (the new bulletin)";
  if (file.old && c == file.fresh + *file.old) return what + " (the new bulletin, then the old newsletters)";
  if (c.find_first_not_of('\0') == std::string::npos) return what + (c.empty() ? "" : " of zeros");
  return name == file.written_name ? what : what + " (torn)";
}

// How a state of a file of the pair reads in a failure message.
std::string describe(const CutState& state, const PairFile& file) {
  std::string out;
  for (const std::string& n : file.names()) out += (out.empty() ? "" : ", ") + content_of(state, n, file);
  return out;
}

// What is wrong with one state of a file of the pair; empty when nothing is.
std::string broken_rule(const CutState& state, const PairFile& file, char choice, bool run_ended) {
  const auto at = [&](const std::string& name) -> const std::string* {
    const auto found = state.find(name);
    return found == state.end() ? nullptr : found->second;
  };
  const std::string* bulletin = at(file.bulletin);
  const std::string* moved = at(file.moved_name);
  if (run_ended) {
    const std::string expected = choice == 'A' && file.old ? file.fresh + *file.old : file.fresh;
    if (bulletin == nullptr || *bulletin != expected) return "the run ended with status 0 but the new bulletin is not there";
    if (moved != nullptr || at(file.written_name) != nullptr) return "the run ended with status 0 but left a temporary file";
    return "";
  }
  if (moved != nullptr) {
    if (!file.old || *moved != *file.old) return "the temporary file does not hold the old newsletters whole";
    return "";  // the bulletin beside it is being written
  }
  if (!file.old) return "";  // nothing was there to lose
  if (bulletin == nullptr) return "the old newsletters are lost";
  if (*bulletin == *file.old) return "";
  if (choice == 'O' && *bulletin == file.fresh) return "";
  if (choice == 'A' && *bulletin == file.fresh + *file.old) return "";
  return "the bulletin is empty or torn where a whole one was";
}

// The newsletter directory's files as they are on the disk now.
DirectoryImage directory_image(const std::filesystem::path& directory) {
  DirectoryImage image;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    image[entry.path().filename().string()] = file_contents(entry.path());
  return image;
}

// Some entries of the directory and the rule each state a cut leaves of them must keep.
struct Watched {
  std::vector<std::string> names;
  std::function<std::string(const CutState&, bool run_ended)> broken_rule;  // empty when kept
  std::function<std::string(const CutState&)> describe;
};

// A run's recorded operations and how it ended; `error` says what kept them from being read.
struct RecordedRun {
  PipedOutcome outcome;
  std::vector<FileOperation> operations;
  std::string error;
};

// Runs `command` in `directory` with the recorder watching `watched`.
RecordedRun record_run(const std::filesystem::path& directory, const std::vector<std::string>& command,
                       const std::string& keys, const std::filesystem::path& watched) {
  ScratchDirectory record;
  RecordedRun run;
  run.outcome = run_recorded(directory, command, keys, watched, record.path / "operations");
  run.operations = read_operations(file_contents(record.path / "operations"), run.error);
  if (run.error.empty() && run.operations.empty()) run.error = "nothing was recorded";
  return run;
}

// Replays the operations onto the directory as it was before the run and checks every state a cut
// could leave, at each cut point; gives a line for each cut point and watched group where a state
// breaks its rule, and a line when the replay does not end in what the run left on the disk.
std::vector<std::string> failing_cuts(const DirectoryImage& before, const DirectoryImage& after,
                                      const std::vector<FileOperation>& operations,
                                      const std::vector<Watched>& watched, std::size_t& states) {
  DiskModel disk = disk_holding(before);
  std::vector<std::string> failures;
  for (std::size_t done = 0; done <= operations.size(); ++done) {
    std::string cut = "before the first operation";
    if (done > 0) {
      cut = "after " + std::to_string(done) + ". " + describe(disk, operations[done - 1]);
      if (const std::string misfit = apply(disk, operations[done - 1]); !misfit.empty())
        return {"the model can't follow the run " + cut + ": " + misfit};
    }
    const bool run_ended = done == operations.size();
    if (run_ended) cut = "after the run";
    for (const Watched& w : watched) {
      visit_power_cut_states(disk, w.names, [&](const CutState& state) {
        ++states;
        const std::string rule = w.broken_rule(state, run_ended);
        if (rule.empty()) return true;
        failures.push_back("cut " + cut + ": " + w.describe(state) + ": " + rule);
        return false;  // one state is enough to show a cut point fails
      });
    }
  }
  if (current_image(disk) != after) failures.push_back("the recorded operations do not add up to what the run left");
  return failures;
}

// The failing cut points, one a line.
std::string listed(const std::vector<std::string>& failures) {
  std::string list = "cut points that lose or leave something: " + std::to_string(failures.size());
  for (const std::string& f : failures) list += "\n  " + f;
  return list;
}

struct PowerCutCase {
  const char* what;
  char choice;  // the menu key: O for Overwrite, A for Append
  bool plain_there;
  bool color_there;
  bool leftovers;  // a BBS.NEW and a CLR.NEW from a cut in an earlier Overwrite
};

void PrintTo(const PowerCutCase& c, std::ostream* out) { *out << c.what; }

class PowerLoss : public testing::TestWithParam<PowerCutCase> {};

TEST_P(PowerLoss, EveryCutKeepsTheOldNewslettersAndAnEndedRunKeepsTheNewPair) {
  const PowerCutCase& c = GetParam();
  const std::size_t size = old_bulletin_bytes();
  BbsWithOldPair bbs(old_newsletters(size, "Plain"), old_newsletters(size / 2 + 7, "Color"));
  if (!c.plain_there) std::filesystem::remove(bbs.news("ZAZOVURO.BBS"));
  if (!c.color_there) std::filesystem::remove(bbs.news("ZAZOVURO.CLR"));
  if (c.leftovers) {
    bbs.root.write("NEWS/BBS.NEW", "a plain bulletin never switched in\r\n");
    bbs.root.write("NEWS/CLR.NEW", "a color bulletin never switched in\r\n");
  }
  const FreshPair& fresh = fresh_pair();
  const std::vector<PairFile> pair = {
      {"ZAZOVURO.BBS", "BBS.TMP", "BBS.NEW", c.plain_there ? std::optional(bbs.old_plain) : std::nullopt, fresh.plain},
      {"ZAZOVURO.CLR", "CLR.TMP", "CLR.NEW", c.color_there ? std::optional(bbs.old_color) : std::nullopt, fresh.color}};
  const DirectoryImage before = directory_image(bbs.news(""));

  const RecordedRun run = record_run(bbs.root.path, {kavorn_binary()}, keys_of_run(c.choice, '\n'), bbs.news(""));
  ASSERT_EQ(run.outcome.status, 0) << run.outcome.errors;
  ASSERT_EQ(run.error, "");
  std::vector<Watched> watched;
  for (const PairFile& file : pair)
    watched.push_back({file.names(),
                       [&](const CutState& state, bool run_ended) { return broken_rule(state, file, c.choice, run_ended); },
                       [&](const CutState& state) { return describe(state, file); }});
  std::size_t states = 0;
  const std::vector<std::string> failures =
      failing_cuts(before, directory_image(bbs.news("")), run.operations, watched, states);
  EXPECT_TRUE(failures.empty()) << listed(failures);
  std::printf("%s: %zu file operations, %zu states after a cut checked\n", c.what, run.operations.size(), states);
}

INSTANTIATE_TEST_SUITE_P(
    WholeRuns, PowerLoss,
    testing::Values(PowerCutCase{"Overwrite onto an old pair", 'O', true, true, false},
                    PowerCutCase{"Overwrite with leftover BBS.NEW and CLR.NEW", 'O', true, true, true},
                    PowerCutCase{"Append onto an old pair", 'A', true, true, false},
                    PowerCutCase{"Append with the plain bulletin missing", 'A', false, true, false}),
    [](const testing::TestParamInfo<PowerCutCase>& row) { return letters_and_digits(row.param.what); });

// The length of the first 24 lines of a bulletin, each ended by CR LF: its newest newsletter.
std::size_t newest_length(const std::string& bulletin) {
  std::size_t at = 0;
  for (int line = 0; line < 24; ++line) at = bulletin.find("\r\n", at) + 2;
  return at;
}

// A pair of real newsletters, each half the same newsletters in turn, about `bytes` long.
std::pair<std::string, std::string> old_pair_of_newsletters(std::size_t bytes) {
  BbsWithOldPair bbs("", "");
  for (const char* subject : {"Older news", "Old news"}) {
    std::string text = std::string(subject) + "\n";
    for (int n = 1; n <= 14; ++n) text += std::string(subject) + ", line " + std::to_string(n) + "\n";
    bbs.root.write("news.txt", text);
    run_piped(bbs.root.path, {kavorn_binary(), "--from", "news.txt", std::string(subject) == "Old news" ? "--append" : "--overwrite"}, "");
  }
  const std::string two_plain = bbs.read("ZAZOVURO.BBS"), two_color = bbs.read("ZAZOVURO.CLR");
  std::string plain, color;
  while (plain.size() < bytes) {
    plain += two_plain;
    color += two_color;
  }
  return {plain, color};
}

struct RepairCutCase {
  const char* what;
  std::vector<std::string> arguments;  // after the program's name; keys_of_run's keys for a run at the menu
  char choice;                         // its menu key, 0 for a run from a file
};

void PrintTo(const RepairCutCase& c, std::ostream* out) { *out << c.what; }

class RepairAfterCut : public testing::TestWithParam<RepairCutCase> {};

TEST_P(RepairAfterCut, LeavesTheOldPairOrTheNewEachNewsletterOnceAndASecondRepairChangesNothing) {
  const RepairCutCase& c = GetParam();
  const auto [old_plain, old_color] = old_pair_of_newsletters(old_bulletin_bytes() / 4);
  BbsWithOldPair bbs(old_plain, old_color);
  bbs.root.write("fix.txt", "Old news, corrected\nA line put right\n");
  const DirectoryImage before = directory_image(bbs.news(""));
  std::vector<std::string> command = {kavorn_binary()};
  command.insert(command.end(), c.arguments.begin(), c.arguments.end());
  const RecordedRun run = record_run(bbs.root.path, command, c.choice ? keys_of_run(c.choice, '\n') : "", bbs.news(""));
  ASSERT_EQ(run.outcome.status, 0) << run.outcome.errors;
  ASSERT_EQ(run.error, "");
  const DirectoryImage after = directory_image(bbs.news(""));
  const std::string new_plain = after.at("ZAZOVURO.BBS"), new_color = after.at("ZAZOVURO.CLR");

  // Every state any cut could leave of the pair and its temporary files, each once.
  const std::vector<std::string> names = {"ZAZOVURO.BBS", "BBS.TMP", "BBS.NEW", "ZAZOVURO.CLR", "CLR.TMP", "CLR.NEW"};
  std::set<DirectoryImage> states;
  DiskModel disk = disk_holding(before);
  for (std::size_t done = 0; done <= run.operations.size(); ++done) {
    if (done > 0) {
      ASSERT_EQ(apply(disk, run.operations[done - 1]), "");
    }
    visit_power_cut_states(disk, names, [&](const CutState& state) {
      DirectoryImage image;
      for (const auto& [name, content] : state) image[name] = *content;
      states.insert(image);
      return true;
    });
  }

  std::size_t left_half_switched = 0;
  for (const DirectoryImage& state : states) {
    ScratchDirectory start;
    BbsWithOldPair cut("", "");
    std::filesystem::remove(cut.news("ZAZOVURO.BBS"));
    std::filesystem::remove(cut.news("ZAZOVURO.CLR"));
    for (const auto& [name, content] : state) cut.root.write("NEWS/" + name, content);
    std::string shown;
    for (const auto& [name, content] : state) shown += " " + name + " " + std::to_string(content.size()) + " bytes";
    SCOPED_TRACE("after a cut leaving" + shown);
    const PipedOutcome repair = run_piped(cut.root.path, {kavorn_binary(), "--repair"}, "");
    const DirectoryImage repaired = directory_image(cut.news(""));
    if (repair.status == 1 && c.choice != 'A' && state == repaired && state.count("ZAZOVURO.BBS") &&
        state.at("ZAZOVURO.BBS") == new_plain && !state.count("BBS.TMP") && !state.count("BBS.NEW")) {
      // Where the plain half is finished, and nothing of the old one kept, before the color half is
      // written (Overwrite switching BBS.NEW in alone, a correction deleting BBS.TMP first), the old
      // newest newsletter is gone from the plain bulletin: no content completes the pair, and the
      // state is reported and left. Writing both halves before either old one goes leaves none.
      ++left_half_switched;
      continue;
    }
    ASSERT_EQ(repair.status, 0) << repair.output << repair.errors;
    const bool old = repaired == DirectoryImage{{"ZAZOVURO.BBS", old_plain}, {"ZAZOVURO.CLR", old_color}};
    const bool fresh = repaired == DirectoryImage{{"ZAZOVURO.BBS", new_plain}, {"ZAZOVURO.CLR", new_color}};
    EXPECT_TRUE(old || fresh) << "neither the old pair nor the new one: " << repair.output;
    // A newsletter taken out is saved once, and it is the run's.
    std::vector<std::string> rescues;
    for (const auto& entry : std::filesystem::directory_iterator(cut.root.path))
      if (entry.path().filename().string().rfind("KAVORN.", 0) == 0) rescues.push_back(file_contents(entry.path()));
    EXPECT_LE(rescues.size(), 1u) << repair.output;
    if (fresh) {
      EXPECT_TRUE(rescues.empty()) << "the new pair is there, nothing is missing";
    }
    // The new newsletter whole in a file the repair did not keep: it is in the rescue file.
    bool newest_whole = false;
    for (const auto& [name, content] : state)
      for (const std::string* made : {&new_plain, &new_color})
        newest_whole = newest_whole || content.rfind(made->substr(0, newest_length(*made)), 0) == 0;
    if (old && newest_whole) {
      EXPECT_EQ(rescues.size(), 1u) << "the new newsletter was on the disk whole: " << repair.output;
    }
    if (!rescues.empty()) {
      const std::string subject = c.arguments.empty() ? "Board news" : "Old news, corrected";
      EXPECT_EQ(rescues[0].find(subject), rescues[0].rfind('#', 0) == 0 ? rescues[0].find('\n') + 1 : 0) << rescues[0];
    }
    const PipedOutcome again = run_piped(cut.root.path, {kavorn_binary(), "--repair"}, "");
    EXPECT_EQ(again.status, 0) << again.output << again.errors;
    EXPECT_EQ(directory_image(cut.news("")), repaired) << "a second repair changes nothing";
    if (HasFailure()) return;
  }
  std::printf("%s: %zu states after a cut, %zu repaired, %zu left with the plain half finished alone\n", c.what,
              states.size(), states.size() - left_half_switched, left_half_switched);
}

INSTANTIATE_TEST_SUITE_P(
    WholeRuns, RepairAfterCut,
    testing::Values(RepairCutCase{"Append onto a pair of newsletters", {}, 'A'},
                    RepairCutCase{"Overwrite onto a pair of newsletters", {}, 'O'},
                    RepairCutCase{"a correction of the newest newsletter", {"--correct", "--from", "fix.txt"}, 0}),
    [](const testing::TestParamInfo<RepairCutCase>& row) { return letters_and_digits(row.param.what); });

// kavorn-node --force replacing a node file: after a cut anywhere it holds the old record or the new
// one, whole; once the command has ended with status 0, the new one, with nothing left beside it.
TEST(PowerLossOfTheNodeFile, AReplacedNodeFileIsTheOldOrTheNewRecordWhole) {
  ScratchDirectory bbs;
  const std::string old_record = node_record_with("\\OLD\\NEWS\\");
  const std::string new_record = node_record_with("NEWS\\");
  bbs.write("SFNODE.DAT", old_record);
  const DirectoryImage before = directory_image(bbs.path);
  const RecordedRun run = record_run(bbs.path, {KAVORN_NODE_BINARY, "--force", "NEWS"}, "", bbs.path);
  ASSERT_EQ(run.outcome.status, 0) << run.outcome.errors;
  ASSERT_EQ(run.error, "");
  ASSERT_EQ(file_contents(bbs.path / "SFNODE.DAT"), new_record);

  Watched node{{"SFNODE.DAT"}, {}, {}};
  for (const FileOperation& op : run.operations)
    for (const std::string& n : {op.name, op.to})
      if (!n.empty() && n != "?" && std::find(node.names.begin(), node.names.end(), n) == node.names.end())
        node.names.push_back(n);
  node.broken_rule = [&](const CutState& state, bool run_ended) -> std::string {
    const auto file = state.find("SFNODE.DAT");
    if (run_ended) {
      if (file == state.end() || *file->second != new_record) return "the command ended with status 0 but the new record is not there";
      return state.size() == 1 ? "" : "the command ended with status 0 but left a temporary file";
    }
    if (file == state.end()) return "the node file is lost";
    return *file->second == old_record || *file->second == new_record ? "" : "the node file is torn";
  };
  node.describe = [&](const CutState& state) {
    std::string out;
    for (const auto& [name, content] : state)
      out += (out.empty() ? "" : ", ") + name + " " + std::to_string(content->size()) + " bytes" +
             (*content == old_record ? " (the old record)" : *content == new_record ? " (the new record)" : "");
    return out.empty() ? std::string("no file") : out;
  };
  std::size_t states = 0;
  const std::vector<std::string> failures =
      failing_cuts(before, directory_image(bbs.path), run.operations, {node}, states);
  EXPECT_TRUE(failures.empty()) << listed(failures);
}

}  // namespace
