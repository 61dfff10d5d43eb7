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
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "powerloss/power_cut_model.h"
#include "powerloss/recorded_run.h"
#include "support/shell_tools.h"

namespace {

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

  ScratchDirectory record;
  const std::string log_path = (record.path / "operations").string();
  const PipedOutcome run =
      run_recorded(bbs.root.path, {kavorn_binary()}, keys_of_run(c.choice, '\n'), bbs.news(""), log_path);
  ASSERT_EQ(run.status, 0) << run.errors;
  std::string log_error;
  const std::vector<FileOperation> operations = read_operations(file_contents(log_path), log_error);
  ASSERT_EQ(log_error, "");
  ASSERT_FALSE(operations.empty()) << "nothing was recorded";

  DiskModel disk = disk_holding(before);
  std::vector<std::string> failures;
  std::size_t states = 0;
  for (std::size_t done = 0; done <= operations.size(); ++done) {
    std::string cut = "before the first operation";
    if (done > 0) {
      cut = "after " + std::to_string(done) + ". " + describe(disk, operations[done - 1]);
      ASSERT_EQ(apply(disk, operations[done - 1]), "") << cut;
    }
    const bool run_ended = done == operations.size();
    if (run_ended) cut = "after the run";
    for (const PairFile& file : pair) {
      visit_power_cut_states(disk, file.names(), [&](const CutState& state) {
        ++states;
        const std::string rule = broken_rule(state, file, c.choice, run_ended);
        if (rule.empty()) return true;
        failures.push_back("cut " + cut + ": " + describe(state, file) + ": " + rule);
        return false;  // one state is enough to show a cut point fails
      });
    }
  }
  // The recording missed nothing: replayed, it gives what the run left on the disk.
  EXPECT_TRUE(current_image(disk) == directory_image(bbs.news(""))) << "the recorded operations do not add up to the run";

  std::string list;
  for (const std::string& f : failures) list += "\n  " + f;
  EXPECT_TRUE(failures.empty()) << "cut points that lose or leave something: " << failures.size() << list;
  std::printf("%s: %zu file operations, %zu states after a cut checked\n", c.what, operations.size(), states);
}

INSTANTIATE_TEST_SUITE_P(
    WholeRuns, PowerLoss,
    testing::Values(PowerCutCase{"Overwrite onto an old pair", 'O', true, true, false},
                    PowerCutCase{"Overwrite with leftover BBS.NEW and CLR.NEW", 'O', true, true, true},
                    PowerCutCase{"Append onto an old pair", 'A', true, true, false},
                    PowerCutCase{"Append with the plain bulletin missing", 'A', false, true, false}),
    [](const testing::TestParamInfo<PowerCutCase>& row) {
      std::string name;
      for (const char* p = row.param.what; *p != '\0'; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

}  // namespace
