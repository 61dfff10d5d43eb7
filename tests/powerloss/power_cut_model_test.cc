// The power-cut model against hand-written logs: what a cut may keep, and what
// it can't. A model that kept too much would pass any program.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "powerloss/power_cut_model.h"

namespace {

// One row of the table: a log replayed to its end, then one question about the cut that comes
// after its last operation. With `possible` true, one state matching the image is enough; with
// false, no state may match it.
struct CutCase {
  const char* what;
  std::string log;  // the recorder's lines, starting from A holding "old" and B holding "b"
  DirectoryImage image;  // the entries that matter and what they hold, or kMissing
  bool possible;
};

// The recorder's lines for an open and a write.
std::string opened(const char* name, int fd, int flags) {
  // The name goes into the line as it is, so one with a space has to come in already written with
  // %20, or it would split into two fields.
  return std::string("open openat ") + std::to_string(fd) + " " + name + " " + std::to_string(flags) + "\n";
}
// The byte count in the header line marks where the data ends, so the bytes may hold newlines or
// zeros themselves; the newline after them is not counted. written(3, 3, "12") gives "write write
// 3 3 2", then "12".
std::string written(int fd, long offset, const std::string& bytes) {
  return "write write " + std::to_string(fd) + " " + std::to_string(offset) + " " + std::to_string(bytes.size()) +
         "\n" + bytes + "\n";
}
// Descriptor 9 stands for the directory in these logs and 3 for a file, so the two never clash.
// kDirectorySync names only the descriptor, so kDirectory has to come before it in a log.
const std::string kDirectory = "open-directory openat 9\n";
const std::string kDirectorySync = "sync fsync 9\n";
const int kCreate = O_WRONLY | O_CREAT | O_TRUNC;
const std::string kMissing = "(missing)";  // in an image: the entry is not there

TEST(PowerCutModel, KeepsWhatASyncMadeDurableAndNoMore) {
  // The torn case worked through: "1234" written at offset 3 behind "old" may reach the disk by
  // half, two bytes, which leaves "old12". In the zeros case the size reached the disk but the
  // data did not: "old" and two zero bytes, given with its length of 5 because a plain literal
  // would end at the first zero.
  const std::vector<CutCase> cases = {
      {"an unsynced write may be lost", opened("A", 3, O_WRONLY) + written(3, 0, "new"), {{"A", "old"}}, true},
      {"an unsynced write may be torn", opened("A", 3, O_WRONLY) + written(3, 3, "1234"), {{"A", "old12"}}, true},
      {"an unsynced write may leave zeros", opened("A", 3, O_WRONLY) + written(3, 3, "12"),
       {{"A", std::string("old\0\0", 5)}}, true},
      {"a synced write is kept", opened("A", 3, O_WRONLY) + written(3, 0, "new") + "sync fsync 3\n",
       {{"A", "old"}}, false},
      {"sync_file_range keeps nothing", opened("A", 3, O_WRONLY) + written(3, 0, "new") + "writeback sync_file_range 3\n",
       {{"A", "old"}}, true},
      {"a truncating open may leave the file empty", opened("A", 3, kCreate) + written(3, 0, "new"),
       {{"A", ""}}, true},
      {"a truncation synced away is gone", opened("A", 3, kCreate) + written(3, 0, "new") + "sync fdatasync 3\n",
       {{"A", ""}}, false},
      {"an unsynced rename may be undone", "rename renameat2 A T 1\n", {{"A", "old"}, {"T", kMissing}}, true},
      {"a rename is whole or not at all", "rename renameat2 A T 1\n", {{"A", "old"}, {"T", "old"}}, false},
      {"a rename never loses both names", "rename renameat2 A T 1\n", {{"A", kMissing}, {"T", kMissing}}, false},
      {"a rename synced is kept", kDirectory + "rename renameat2 A T 1\n" + kDirectorySync, {{"A", "old"}}, false},
      {"a file sync does not keep its entry", opened("N", 3, kCreate | O_EXCL) + written(3, 0, "n") + "sync fsync 3\n",
       {{"A", "old"}}, true},
      {"a create after a rename of the same name is not kept alone",
       "rename renameat2 A T 1\n" + opened("A", 3, kCreate) + written(3, 0, "new") + "sync fsync 3\n",
       {{"A", "new"}, {"T", kMissing}}, false},
      {"a create after a rename may be kept with it",
       "rename renameat2 A T 1\n" + opened("A", 3, kCreate) + written(3, 0, "new") + "sync fsync 3\n",
       {{"A", "new"}, {"T", "old"}}, true},
      {"an unsynced delete may come back", kDirectory + "rename rename A T 0\n" + kDirectorySync + "unlink unlinkat T\n",
       {{"T", "old"}}, true},
      {"a delete synced is kept", "unlink unlink A\n" + kDirectory + kDirectorySync, {{"A", "old"}}, false},
      {"a rename over a file may leave the old one", kDirectory + opened("N", 3, kCreate | O_EXCL) +
                                                         written(3, 0, "new") + "sync fsync 3\n" +
                                                         "rename renameat2 N A 0\n",
       {{"A", "old"}, {"N", "new"}}, true},
      {"changes on other names don't bind each other", "unlink unlink B\nrename rename A T 0\n",
       {{"T", "old"}, {"B", "b"}}, true},
      {"sync keeps everything", "unlink unlink B\nrename rename A T 0\nsync-all sync\n", {{"A", "old"}}, false},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const std::vector<FileOperation> operations = read_operations(c.log, error);
    ASSERT_EQ(error, "");
    // Each case gets a new disk, so no pending change or open descriptor carries over from the row
    // before.
    DiskModel disk = disk_holding({{"A", "old"}, {"B", "b"}});
    // The description is built only when an operation does not fit, and so after apply has run. A
    // misfit ends the whole test, not just this row.
    for (const FileOperation& op : operations) ASSERT_EQ(apply(disk, op), "") << describe(disk, op);
    std::vector<std::string> names;
    for (const auto& [name, content] : c.image) names.push_back(name);
    for (const char* n : {"A", "T", "N", "B"})
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    // An image names every entry it shows; the others it leaves out must be missing.
    bool found = false;
    // `found` is set anew for each state, so the visit has to stop at the first match; going on
    // would let a later state that differs overwrite it.
    visit_power_cut_states(disk, names, [&](const CutState& state) {
      // Only the entries named in the image are compared; whatever else the state holds has no say
      // in the match.
      found = std::all_of(c.image.begin(), c.image.end(), [&](const auto& entry) {
        const auto at = state.find(entry.first);
        // A missing entry and an empty file are different answers: kMissing matches only when the
        // state lacks the name, while "" needs the entry to be there with no bytes.
        return entry.second == kMissing ? at == state.end() : at != state.end() && *at->second == entry.second;
      });
      return !found;
    });
    EXPECT_EQ(found, c.possible);
  }
}

TEST(PowerCutModel, ReadsNamesWithSpacesAndWritesOfEveryByte) {
  // The length is given because the fourth byte is zero; without it the string would end after
  // "a\nb".
  const std::string bytes("a\nb\0c\r\n", 7);
  std::string error;
  const std::vector<FileOperation> operations =
      read_operations("open openat 4 MY%20NEWS.BBS 65\n" + written(4, 0, bytes) + "close close 4\n", error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(operations.size(), 3u);
  EXPECT_EQ(operations[0].name, "MY NEWS.BBS");
  EXPECT_EQ(operations[1].data, bytes);
  DiskModel disk = disk_holding({});
  for (const FileOperation& op : operations) ASSERT_EQ(apply(disk, op), "");
  // Comparing the whole image also shows that the open created one entry under the decoded name,
  // and no other.
  EXPECT_TRUE(current_image(disk) == DirectoryImage({{"MY NEWS.BBS", bytes}}));
  // The header promises 10 bytes but only 6 follow, counting the newline. What was read is dropped
  // here, since only the error text matters.
  read_operations("write write 4 0 10\nshort\n", error);
  EXPECT_EQ(error, "a write's bytes are missing from the log");
}

}  // namespace
