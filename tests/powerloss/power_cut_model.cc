#include "powerloss/power_cut_model.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>
#include <sstream>

namespace {

// Reverses the recorder's %XX escapes.
std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Fills in the fields that follow the kind and the call on a log line.
bool read_fields(std::istringstream& words, FileOperation& op) {
  const std::string& k = op.kind;
  if (k == "open") return static_cast<bool>(words >> op.fd >> op.name >> op.number);
  if (k == "open-directory" || k == "sync" || k == "writeback" || k == "close")
    return static_cast<bool>(words >> op.fd);
  if (k == "truncate" || k == "dup") return static_cast<bool>(words >> op.fd >> op.number);
  if (k == "truncate-name") return static_cast<bool>(words >> op.name >> op.number);
  if (k == "sync-all") return true;
  if (k == "rename") return static_cast<bool>(words >> op.name >> op.to >> op.number);
  if (k == "link") return static_cast<bool>(words >> op.name >> op.to);
  if (k == "unlink") return static_cast<bool>(words >> op.name);
  return false;
}

// Carries out one write or truncation on a content.
void write_into(std::string& content, const FileChange& change) {
  const std::size_t at = static_cast<std::size_t>(change.offset);
  if (change.truncate) {
    content.resize(at, '\0');
    return;
  }
  if (content.size() < at + change.data.size()) content.resize(at + change.data.size(), '\0');
  content.replace(at, change.data.size(), change.data);
}

// A write with its bytes lost: the range is there, holding zeros.
FileChange zeroed(const FileChange& change) {
  FileChange out = change;
  if (!out.truncate) out.data.assign(out.data.size(), '\0');
  return out;
}

// Every content a cut could leave of one file (a content may come twice).
std::vector<std::string> contents_after_cut(const FileOnDisk& file) {
  std::vector<std::string> out;
  std::string kept = file.durable;
  std::string all_zeroed = file.durable;
  for (const FileChange& change : file.pending) {
    out.push_back(kept);
    if (!change.truncate) {
      std::string half = kept;
      write_into(half, {false, change.offset, change.data.substr(0, change.data.size() / 2)});
      out.push_back(std::move(half));
      std::string zeros = kept;
      write_into(zeros, zeroed(change));
      out.push_back(std::move(zeros));
    }
    write_into(kept, change);
    write_into(all_zeroed, zeroed(change));
  }
  out.push_back(std::move(kept));
  if (file.pending.size() > 1) out.push_back(std::move(all_zeroed));
  return out;
}

// Whether a change of entries names one of `names`.
bool touches_any(const EntryChange& change, const std::vector<std::string>& names) {
  for (const std::string& n : change.names)
    if (std::find(names.begin(), names.end(), n) != names.end()) return true;
  return false;
}

// Whether two changes of entries name one entry in common, so the journal keeps them in order.
bool share_a_name(const EntryChange& a, const EntryChange& b) {
  for (const std::string& n : a.names)
    if (std::find(b.names.begin(), b.names.end(), n) != b.names.end()) return true;
  return false;
}

// Whether keeping the chosen changes respects the order on each name: a kept one needs every earlier one on its names.
bool keeps_order(const std::vector<const EntryChange*>& changes, unsigned long chosen) {
  for (std::size_t j = 0; j < changes.size(); ++j) {
    if ((chosen >> j & 1) == 0) continue;
    for (std::size_t i = 0; i < j; ++i)
      if ((chosen >> i & 1) == 0 && share_a_name(*changes[i], *changes[j])) return false;
  }
  return true;
}

// The files the named entries may hold after a cut, each with the contents a cut could leave of it.
using FileContents = std::map<int, std::vector<std::string>>;

// Shows `visit` the named entries with every choice of content of the files they name; false once it said stop.
bool visit_contents(const std::map<std::string, int>& entries, const std::vector<std::string>& names,
                    const FileContents& contents, const std::function<bool(const CutState&)>& visit) {
  std::vector<int> files;
  for (const std::string& n : names) {
    const auto found = entries.find(n);
    if (found == entries.end()) continue;
    if (std::find(files.begin(), files.end(), found->second) == files.end()) files.push_back(found->second);
  }
  std::vector<std::size_t> pick(files.size(), 0);
  for (;;) {
    CutState state;
    for (const std::string& n : names) {
      const auto found = entries.find(n);
      if (found == entries.end()) continue;
      const std::size_t which = static_cast<std::size_t>(std::find(files.begin(), files.end(), found->second) - files.begin());
      state[n] = &contents.at(found->second)[pick[which]];
    }
    if (!visit(state)) return false;
    std::size_t k = 0;
    while (k < pick.size() && ++pick[k] == contents.at(files[k]).size()) pick[k++] = 0;
    if (k == pick.size()) return true;
  }
}

// Records a change of entries: seen at once by the running system, on the disk once the directory is synced.
void change_entries(DiskModel& disk, EntryChange change) {
  for (const auto& [name, file] : change.settings) {
    if (file < 0)
      disk.current_entries.erase(name);
    else
      disk.current_entries[name] = file;
  }
  disk.pending_entries.push_back(std::move(change));
}

// An open: of a file there, which a truncating open empties, or of a new one, which adds its entry.
std::string open_file(DiskModel& disk, const FileOperation& op) {
  const auto found = disk.current_entries.find(op.name);
  const int flags = static_cast<int>(op.number);
  int file;
  if (found == disk.current_entries.end()) {
    if ((flags & O_CREAT) == 0) return op.name + " was opened but is not there";
    file = static_cast<int>(disk.files.size());
    disk.files.push_back({});
    change_entries(disk, {{op.name}, {{op.name, file}}});
  } else {
    file = found->second;
    if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY) {
      FileOnDisk& f = disk.files[static_cast<std::size_t>(file)];
      f.pending.push_back({true, 0, ""});
      f.current.clear();
    }
  }
  disk.open_descriptors[op.fd] = file;
  disk.descriptor_names[op.fd] = op.name;
  return "";
}

// The file a descriptor was opened on; null for the directory or a descriptor not known.
FileOnDisk* file_of(DiskModel& disk, int fd) {
  const auto found = disk.open_descriptors.find(fd);
  if (found == disk.open_descriptors.end() || found->second < 0) return nullptr;
  return &disk.files[static_cast<std::size_t>(found->second)];
}

// A write or truncation: seen at once by the running system, on the disk once the file is synced.
void change_file(FileOnDisk& file, const FileChange& change) {
  file.pending.push_back(change);
  write_into(file.current, change);
}

// A sync of the file: what the running system sees is on the disk.
void make_durable(FileOnDisk& file) {
  file.durable = file.current;
  file.pending.clear();
}

// A rename, which moves one entry (or exchanges two) in one step.
std::string rename_entry(DiskModel& disk, const FileOperation& op) {
  if (op.name == "?" || op.to == "?") return "a file was moved across the directory's edge: " + describe(disk, op);
  const auto from = disk.current_entries.find(op.name);
  if (from == disk.current_entries.end()) return op.name + " was renamed but is not there";
  if ((op.number & RENAME_EXCHANGE) != 0) {
    const auto to = disk.current_entries.find(op.to);
    if (to == disk.current_entries.end()) return op.to + " was exchanged but is not there";
    change_entries(disk, {{op.name, op.to}, {{op.name, to->second}, {op.to, from->second}}});
    return "";
  }
  const int file = from->second;
  if (op.name != op.to) change_entries(disk, {{op.name, op.to}, {{op.to, file}, {op.name, -1}}});
  return "";
}

}  // namespace

std::string describe(const DiskModel& disk, const FileOperation& op) {
  const std::string& k = op.kind;
  if (k == "rename" || k == "link") return op.call + " " + op.name + " -> " + op.to;
  if (k == "unlink" || k == "truncate-name") return op.call + " " + op.name + (k == "unlink" ? "" : " to " + std::to_string(op.number));
  if (k == "open-directory") return op.call + " the directory";
  if (k == "open") {
    const bool creating = (op.number & O_CREAT) != 0 && disk.current_entries.count(op.name) == 0;
    const bool truncating = !creating && (op.number & O_TRUNC) != 0;
    return op.call + " " + op.name + (creating ? " (creating)" : truncating ? " (truncating)" : "");
  }
  if (k == "sync-all") return op.call;
  const auto named = disk.descriptor_names.find(op.fd);
  std::string out = op.call + " " + (named != disk.descriptor_names.end() ? named->second : "descriptor " + std::to_string(op.fd));
  if (k == "write") out += " " + std::to_string(op.data.size()) + " bytes at " + std::to_string(op.number);
  if (k == "truncate") out += " to " + std::to_string(op.number);
  return out;
}

std::vector<FileOperation> read_operations(const std::string& log, std::string& error) {
  std::vector<FileOperation> out;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find('\n', at);
    if (end == std::string::npos) {
      error = "the log ends inside a line";
      return out;
    }
    std::istringstream words(log.substr(at, end - at));
    at = end + 1;
    FileOperation op;
    words >> op.kind >> op.call;
    if (op.kind == "write") {
      std::size_t size = 0;
      if (!(words >> op.fd >> op.number >> size) || at + size + 1 > log.size()) {
        error = "a write's bytes are missing from the log";
        return out;
      }
      op.data = log.substr(at, size);
      at += size + 1;
    } else if (!read_fields(words, op)) {
      error = "a line of the log can't be read: " + op.kind + " " + op.call;
      return out;
    }
    if (op.name != "?") op.name = unescaped(op.name);
    if (op.to != "?") op.to = unescaped(op.to);
    out.push_back(std::move(op));
  }
  return out;
}

DiskModel disk_holding(const DirectoryImage& files) {
  DiskModel disk;
  for (const auto& [name, content] : files) {
    disk.durable_entries[name] = static_cast<int>(disk.files.size());
    disk.files.push_back({content, {}, content});
  }
  disk.current_entries = disk.durable_entries;
  return disk;
}

std::string apply(DiskModel& disk, const FileOperation& op) {
  const std::string& k = op.kind;
  if (k == "open") return op.name == "?" ? "" : open_file(disk, op);
  if (k == "open-directory") {
    disk.open_descriptors[op.fd] = -1;
    disk.descriptor_names[op.fd] = "the directory";
    return "";
  }
  if (k == "dup") {
    const auto from = disk.open_descriptors.find(op.fd);
    if (from == disk.open_descriptors.end()) return describe(disk, op) + ": a descriptor the model does not know";
    disk.open_descriptors[static_cast<int>(op.number)] = from->second;
    disk.descriptor_names[static_cast<int>(op.number)] = disk.descriptor_names[op.fd];
    return "";
  }
  if (k == "close") {
    disk.open_descriptors.erase(op.fd);
    disk.descriptor_names.erase(op.fd);
    return "";
  }
  if (k == "sync-all") {
    for (FileOnDisk& f : disk.files) make_durable(f);
    disk.durable_entries = disk.current_entries;
    disk.pending_entries.clear();
    return "";
  }
  if (k == "rename") return rename_entry(disk, op);
  if (k == "link") {
    const auto from = disk.current_entries.find(op.name);
    if (from == disk.current_entries.end()) return op.name + " was linked but is not there";
    change_entries(disk, {{op.name, op.to}, {{op.to, from->second}}});
    return "";
  }
  if (k == "unlink") {
    if (disk.current_entries.count(op.name) == 0) return op.name + " was deleted but is not there";
    change_entries(disk, {{op.name}, {{op.name, -1}}});
    return "";
  }
  if (k == "truncate-name") {
    const auto found = disk.current_entries.find(op.name);
    if (found == disk.current_entries.end()) return op.name + " was truncated but is not there";
    change_file(disk.files[static_cast<std::size_t>(found->second)], {true, op.number, ""});
    return "";
  }
  if (k == "writeback") return "";
  const auto descriptor = disk.open_descriptors.find(op.fd);
  if (descriptor == disk.open_descriptors.end()) return describe(disk, op) + ": a descriptor the model does not know";
  if (k == "sync" && descriptor->second < 0) {
    disk.durable_entries = disk.current_entries;
    disk.pending_entries.clear();
    return "";
  }
  FileOnDisk* file = file_of(disk, op.fd);
  if (file == nullptr) return describe(disk, op) + ": not a file";
  if (k == "sync") make_durable(*file);
  else if (k == "write") change_file(*file, {false, op.number, op.data});
  else if (k == "truncate") change_file(*file, {true, op.number, ""});
  else return "an operation the model does not know: " + op.kind;
  return "";
}

DirectoryImage current_image(const DiskModel& disk) {
  DirectoryImage image;
  for (const auto& [name, file] : disk.current_entries) image[name] = disk.files[static_cast<std::size_t>(file)].current;
  return image;
}

void visit_power_cut_states(const DiskModel& disk, const std::vector<std::string>& names,
                            const std::function<bool(const CutState&)>& visit) {
  std::vector<const EntryChange*> changes;
  for (const EntryChange& c : disk.pending_entries)
    if (touches_any(c, names)) changes.push_back(&c);
  // Kept small by the runs it is used on: a handful of entry changes between directory syncs.
  const unsigned long choices = 1ul << std::min<std::size_t>(changes.size(), 20);
  std::set<std::map<std::string, int>> seen;
  FileContents contents;
  for (unsigned long chosen = 0; chosen < choices; ++chosen) {
    if (!keeps_order(changes, chosen)) continue;
    std::map<std::string, int> entries;
    for (const std::string& n : names)
      if (const auto found = disk.durable_entries.find(n); found != disk.durable_entries.end()) entries[n] = found->second;
    for (std::size_t j = 0; j < changes.size(); ++j) {
      if ((chosen >> j & 1) == 0) continue;
      for (const auto& [name, file] : changes[j]->settings) {
        if (std::find(names.begin(), names.end(), name) == names.end()) continue;
        if (file < 0)
          entries.erase(name);
        else
          entries[name] = file;
      }
    }
    if (!seen.insert(entries).second) continue;
    for (const auto& [name, file] : entries)
      if (contents.count(file) == 0) contents[file] = contents_after_cut(disk.files[static_cast<std::size_t>(file)]);
    if (!visit_contents(entries, names, contents, visit)) return;
  }
}
