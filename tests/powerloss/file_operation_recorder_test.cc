// The recorder put in front of a program that makes one of every file
// operation: each is logged in order, on the entry it acts on, whether named
// by a path or relative to a directory descriptor; nothing outside the
// directory is logged; and replayed, the log gives what is on the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "powerloss/power_cut_model.h"
#include "powerloss/recorded_run.h"
#include "support/shell_tools.h"

namespace {

TEST(FileOperationRecorder, LogsEveryOperationOnTheDirectoryByPathOrByDescriptor) {
  ScratchDirectory root;
  std::filesystem::create_directory(root.path / "NEWS");
  const std::string log_path = (root.path / "operations").string();
  const PipedOutcome run = run_recorded(root.path, {KAVORN_FILE_PROBE, (root.path / "NEWS").string(), "NEWS"}, "",
                                        root.path / "NEWS", log_path);
  ASSERT_EQ(run.status, 0) << run.errors;
  std::string error;
  const std::vector<FileOperation> operations = read_operations(file_contents(log_path), error);
  ASSERT_EQ(error, "");
  DiskModel disk = disk_holding({});
  std::vector<std::string> described;
  for (const FileOperation& op : operations) {
    described.push_back(describe(disk, op));
    ASSERT_EQ(apply(disk, op), "") << described.back();
  }
  const std::vector<std::string> expected = {
      "open the directory",
      "openat A.BBS (creating)",
      "write A.BBS 6 bytes at 0",
      "pwrite A.BBS 5 bytes at 6",
      "writev A.BBS 1 bytes at 11",
      "writev A.BBS 2 bytes at 12",
      "ftruncate A.BBS to 13",
      "fdatasync A.BBS",
      "sync_file_range A.BBS",
      "close A.BBS",
      "renameat2 A.BBS -> B.BBS",
      "linkat B.BBS -> C.BBS",
      "unlinkat B.BBS",
      "fcntl the directory",
      "fsync the directory",
      "dup2 the directory",
      "close the directory",
      "rename C.BBS -> D 1%?.BBS",
      "link D 1%?.BBS -> E.BBS",
      "unlink D 1%?.BBS",
      "open E.BBS",
      "open F.BBS (creating)",
      "copy_file_range F.BBS 13 bytes at 0",
      "close F.BBS",
      "truncate F.BBS to 5",
      "creat G.BBS (creating)",
      "sendfile G.BBS 4 bytes at 0",
      "fsync G.BBS",
      "close G.BBS",
      "close E.BBS",
      "remove E.BBS",
      "close the directory",
      "sync",
  };
  EXPECT_EQ(described, expected);
  const DirectoryImage replayed = current_image(disk);
  std::string listing;
  for (const auto& [name, content] : replayed) listing += name + ": " + content + "\n";
  EXPECT_EQ(listing, "F.BBS: hello\nG.BBS: hell\n");
  EXPECT_EQ(file_contents(root.path / "NEWS" / "F.BBS"), "hello");
  EXPECT_EQ(file_contents(root.path / "NEWS" / "G.BBS"), "hell");
}

}  // namespace
