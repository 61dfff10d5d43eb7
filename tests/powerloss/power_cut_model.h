// What the disk holds of the newsletter directory after a power cut: the
// recorded file operations of a run are replayed one by one onto a model of the
// directory that keeps, beside what the running system sees, what a sync has
// made durable. At any point the model gives every state of some entries that a
// cut there could leave behind.
//
// What a cut keeps:
// - A file's content as of its last fsync or fdatasync (sync_file_range only
//   starts the write-back and promises nothing). Of the writes and truncations
//   since then, a cut keeps a beginning, in order, and the first one it does not
//   keep whole may be torn: half its bytes written, or its range there but
//   holding zeros; or all of them with every written range zeros (the size
//   reached the disk, the data did not).
// - The directory's entries as of its last fsync. Of the creates, renames,
//   links and deletes since then, any may or may not be there, except that one
//   naming an entry is only there when every earlier one naming that entry is
//   (the journal keeps the operations on one name in order). A rename moves one
//   entry whole or not at all.
// - sync and syncfs make everything durable.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One file operation on the newsletter directory, as the recorder logged it.
struct FileOperation {
  std::string kind;       // open, open-directory, write, truncate, truncate-name, sync, writeback, sync-all,
                          // rename, link, unlink, dup, close
  std::string call;       // the function the program called
  int fd = -1;            // the descriptor it acts on
  std::string name;       // the entry it names ("?" for a name outside the directory)
  std::string to;         // the second entry of a rename or a link
  long long number = 0;   // the offset of a write, the size of a truncation, the flags of an open or rename,
                          // the new descriptor of a dup
  std::string data;       // the bytes of a write
};

// The operations of a log; a malformed log gives what was read before the fault and sets `error`.
std::vector<FileOperation> read_operations(const std::string& log, std::string& error);

// The entries of the directory with their contents; an absent name is not there.
using DirectoryImage = std::map<std::string, std::string>;

// One file's content: what the disk holds for sure and the changes since its last sync.
struct FileChange {
  bool truncate = false;
  long long offset = 0;  // where the write starts, or the size truncated to
  std::string data;
};
struct FileOnDisk {
  std::string durable;
  std::vector<FileChange> pending;
  std::string current;  // what the running system reads
};

// A create, rename, link or delete not yet made durable: the entries it sets.
struct EntryChange {
  std::vector<std::string> names;                     // every entry it touches
  std::vector<std::pair<std::string, int>> settings;  // entry -> file (-1: removed)
};

// The newsletter directory as the running system sees it, and what a sync made durable.
struct DiskModel {
  std::vector<FileOnDisk> files;
  std::map<std::string, int> durable_entries;
  std::map<std::string, int> current_entries;
  std::vector<EntryChange> pending_entries;
  std::map<int, int> open_descriptors;  // descriptor -> file, -1 for the directory itself
  std::map<int, std::string> descriptor_names;  // descriptor -> the entry it was opened by
};

// A directory whose every entry is on the disk.
DiskModel disk_holding(const DirectoryImage& files);

// How an operation about to be carried out reads, e.g. "fsync ZAZOVURO.BBS", "renameat2 ZAZOVURO.BBS -> BBS.TMP".
std::string describe(const DiskModel& disk, const FileOperation& operation);

// Carries out one operation as the running system would; the text says what did not fit (else empty).
std::string apply(DiskModel& disk, const FileOperation& operation);

// What the running system sees.
DirectoryImage current_image(const DiskModel& disk);

// One state a power cut could leave of some entries: entry -> content; an absent name is not there.
using CutState = std::map<std::string, const std::string*>;

// Shows `visit` every state of the named entries a power cut now could leave (the other entries
// left out), until it returns false.
void visit_power_cut_states(const DiskModel& disk, const std::vector<std::string>& names,
                            const std::function<bool(const CutState&)>& visit);
