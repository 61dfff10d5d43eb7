#include "bulletin/bulletin_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "console/program_end.h"
#include "core/run_error.h"
#include "bulletin/color_bulletin.h"
#include "bulletin/newest_pair.h"
#include "bulletin/write_lock.h"
#include "bulletin/plain_bulletin.h"
#include "console/cp437.h"
#include "settings/dos_names.h"

namespace {

constexpr std::string_view kMissingBulletinMessage = "\xFE Unable To Find File To Append - Creating New File!";
constexpr int kMissingBulletinBeepMs = 500;
constexpr int kMissingBulletinPauseMs = 500;
// Old newsletters are copied a block at a time (kAppendCopyBlock), so a bulletin of any size needs the same memory.
// Pieces of the copy too small to write alone are gathered here into whole pages.
constexpr std::size_t kCopyStage = 64 * 1024;
constexpr off_t kPage = 4096;
constexpr char kEndOfData = 0x1A;
// Opens that never wait on a FIFO or a device and never follow a symbolic link at the last name.
constexpr int kOpenFlags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

// One file of the pair, as the program names its files (newsletter directory text + name),
// and the same names below the newsletter directory, where they are looked for.
struct BulletinFile {
  std::string name;       // newsletter directory + base name + ".BBS" or ".CLR"
  std::string temp_name;  // newsletter directory + "BBS.TMP" or "CLR.TMP"
  std::string new_name;   // newsletter directory + "BBS.NEW" or "CLR.NEW"
  std::string name_below, temp_below, new_below;  // the same, from the newsletter directory on
};

// The file an existing name was found to be, for catching a name swapped before a rename.
struct Checked {
  bool exists = false;
  struct stat st {};
  UniqueFd copy;  // the old bulletin open for reading: what it is put back from once its names are gone
};

// A file failure on the way to the pair: the run-time error stop it ends in, once the pair is put
// back. It is thrown where it happens and told at the top, so that the copy beside the plain
// bulletin's, which runs without the console, can fail as any other step does.
struct FileFault {
  int dos_error;
  std::string location;  // the operation and the file as the program names it
};

[[noreturn]] void stop_at(int dos_error, std::string_view operation, const std::string& name) {
  throw FileFault{dos_error, std::string(operation) + " " + name};
}

// Where a name below the newsletter directory is, found through the directory opened once for the
// whole pair; a newsletter directory that can't be reached gives its error.
DosPlace locate(const DosDirectory& news, const std::string& below) {
  if (news.dos_error != 0) {
    DosPlace unreachable;
    unreachable.dos_error = news.dos_error;
    return unreachable;
  }
  return find_dos_place(below, NameText::kCp437, news.directory.fd);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What the name in the directory is now, not following a link; false when it is not there.
bool stat_name(const DosPlace& place, const std::string& name, struct stat& st) {
  return fstatat(place.directory.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Opens an existing bulletin or temporary file with `access`, refusing with 5 a symbolic link,
// anything but a regular file, and a file with a second name elsewhere.
UniqueFd open_checked(int directory_fd, const std::string& on_disk, int access,
                      std::string_view operation, const std::string& name, Checked& checked) {
  // Looked at before it is opened: opening a device may already do something.
  struct stat named;
  if (fstatat(directory_fd, on_disk.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(named.st_mode))
    stop_at(kAccessDenied, operation, name);
  UniqueFd fd(openat(directory_fd, on_disk.c_str(), access | kOpenFlags));
  if (fd.fd < 0)
    stop_at(errno == ELOOP ? kAccessDenied : dos_error_from_errno(errno, kAccessDenied), operation, name);
  checked.exists = true;
  if (fstat(fd.fd, &checked.st) != 0) stop_at(dos_error_from_errno(errno, kDiskReadError), operation, name);
  if (!S_ISREG(checked.st.st_mode) || checked.st.st_nlink != 1) stop_at(kAccessDenied, operation, name);
  return fd;
}

// True when the bulletin is not there to append to. Any other reason it can't be opened, and a
// name that is not a plain file of its own, stops the run before anything on disk is touched.
// The bulletin stays open for reading, so that a failure later can put it back.
bool bulletin_missing(const DosPlace& place, const std::string& name, Checked& checked) {
  if (place.dos_error == kFileNotFound || place.dos_error == kPathNotFound) return true;
  if (place.dos_error != 0) stop_at(place.dos_error, "open", name);
  checked.copy = open_checked(place.directory.fd, place.on_disk, O_RDONLY, "open", name, checked);
  return false;
}

// Tells the sysop that the bulletin is created anew: at column 3, row 10 with a beep, or in a run
// without screens one line on standard error.
void report_missing_bulletin(Run& run, const std::string& name, bool pause_after_message) {
  if (run.setup.screenless) {
    std::fprintf(stderr, "kavorn: %s: Unable To Find File To Append - Creating New File!\n",
                 utf8_from_cp437(name).c_str());
    return;
  }
  Console& console = run.console;
  go_to(console, 3, 10);
  write_text(console, kMissingBulletinMessage);
  new_line(console);
  beep(console, kMissingBulletinBeepMs);
  if (pause_after_message) pause_ms(console, kMissingBulletinPauseMs);
}

// Renames within the newsletter directory without ever replacing a file of the new name.
int rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  if (linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) return -1;
  if (unlinkat(from_dir, from.c_str(), 0) != 0) {
    // The file keeps its one name: the link just made goes again.
    const int error = errno;
    unlinkat(to_dir, to.c_str(), 0);
    errno = error;
    return -1;
  }
  return 0;
}

// Makes the newsletter directory's entries durable.
void sync_directory(const DosPlace& place, const std::string& name) {
  if (fsync(place.directory.fd) != 0 && errno != EINVAL && errno != EROFS)
    stop_at(dos_error_from_errno(errno, kDiskWriteError), "fsync", name);
}

// Gives a new bulletin what the sysop set on the old one: its owner and group where the
// process may, and its permission bits.
void keep_owner_and_mode(int fd, const Checked& old) {
  if (!old.exists) return;
  // Where the process may not give the file away, the group alone may still be allowed; where
  // neither is, the new bulletin stays the runner's, as any file it makes.
  [[maybe_unused]] const bool owned = fchown(fd, old.st.st_uid, old.st.st_gid) == 0 ||
                                      fchown(fd, static_cast<uid_t>(-1), old.st.st_gid) == 0;
  [[maybe_unused]] const bool moded = fchmod(fd, old.st.st_mode & 07777) == 0;
}

// Moves the old bulletin to its temporary name; a leftover temporary file stops the run with 5.
// A name swapped meanwhile for another file is put back and stops the run with 5.
void move_to_temporary(const DosPlace& bulletin, const DosPlace& temp, const BulletinFile& file,
                       const Checked& checked) {
  if (temp.dos_error != kFileNotFound)
    stop_at(temp.found() ? kAccessDenied : temp.dos_error, "rename", file.temp_name);
  if (rename_no_replace(bulletin.directory.fd, bulletin.on_disk, temp.directory.fd, temp.created) != 0)
    stop_at(dos_error_from_errno(errno, kAccessDenied), "rename", file.temp_name);
  struct stat moved;
  if (!stat_name(temp, temp.created, moved) || !same_file(moved, checked.st)) {
    rename_no_replace(temp.directory.fd, temp.created, bulletin.directory.fd, bulletin.on_disk);
    stop_at(kAccessDenied, "rename", file.temp_name);
  }
}

// Writes all the bytes; a full disk stops the run with 101.
void write_all(int fd, const char* data, std::size_t size, const std::string& name) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0)
      stop_at(written < 0 ? dos_error_from_errno(errno, kDiskWriteError) : kDiskWriteError, "write", name);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Old newsletters as they are copied: a CR ends a line (with an LF right after it),
// every line goes out with CR LF, and 0x1A ends the data.
struct OldContentCopy {
  bool after_cr = false;    // the last byte taken was a CR: an LF next belongs to its line end
  bool line_open = false;   // bytes of an unfinished line have gone out
  bool line_ended = false;  // at least one line has gone out whole
  bool ended = false;       // 0x1A was met: nothing after it is copied
};

// Where the copy goes: whole pages of it straight from the read buffer, smaller pieces gathered
// first, so that every write but the last ends on a page boundary and no page of the bulletin
// is written twice or waited for while it is on its way to the disk.
struct CopyOutput {
  int fd;
  const std::string& name;
  off_t written;                  // the bulletin's size so far: where the gathered bytes go
  off_t flushed;                  // handed to the disk up to here
  char* stage;                    // kCopyStage bytes
  std::size_t staged = 0;
};

// Hands the copied content to the disk in steps while the copy goes on, so that the final
// flush before the temporary file is deleted has little left to wait for. Steps of 8 MB keep the
// disk busy without making the copy wait for it; 2 MB steps were slower here.
void start_writeback([[maybe_unused]] int fd, off_t& flushed, off_t written) {
#ifdef __linux__
  constexpr off_t kWritebackStep = 8 << 20;
  if (written - flushed < kWritebackStep) return;
  sync_file_range(fd, flushed, written - flushed, SYNC_FILE_RANGE_WRITE);
  flushed = written;
#else
  (void)flushed;
  (void)written;
#endif
}

void write_out(CopyOutput& out, const char* data, std::size_t size) {
  write_all(out.fd, data, size, out.name);
  out.written += static_cast<off_t>(size);
  start_writeback(out.fd, out.flushed, out.written);
}

// Writes the gathered bytes up to the last page boundary they reach; the rest stays gathered.
void write_staged_pages(CopyOutput& out) {
  const off_t end = out.written + static_cast<off_t>(out.staged);
  const auto pages = static_cast<std::size_t>(end - end % kPage - out.written);
  if (end - end % kPage <= out.written) return;
  write_out(out, out.stage, pages);
  std::memmove(out.stage, out.stage + pages, out.staged - pages);
  out.staged -= pages;
}

// Adds bytes to the copy: a large piece goes out whole pages at a time straight from where it is.
void put(CopyOutput& out, const char* data, std::size_t size) {
  while (size > 0) {
    const off_t at = out.written + static_cast<off_t>(out.staged);
    const auto to_page_end = static_cast<std::size_t>(kPage - at % kPage);
    if (out.staged == 0 && size >= to_page_end + static_cast<std::size_t>(kPage)) {
      const std::size_t pages = size - (size - to_page_end) % static_cast<std::size_t>(kPage);
      write_out(out, data, pages);
      data += pages;
      size -= pages;
      continue;
    }
    // Gathered up to the next page boundary when a large piece follows, so that it can go straight out.
    const bool large = size >= to_page_end + static_cast<std::size_t>(kPage);
    const std::size_t n = std::min(large ? to_page_end : size, kCopyStage - out.staged);
    std::memcpy(out.stage + out.staged, data, n);
    out.staged += n;
    data += n;
    size -= n;
    if (large || out.staged == kCopyStage) write_staged_pages(out);
  }
}

// Writes whatever is still gathered.
void finish_copy(CopyOutput& out) {
  write_out(out, out.stage, out.staged);
  out.staged = 0;
}

// Where the next CR that has no LF right after it in the block is at or after `at`; `size` when
// there is none. A CR that ends the block counts: its LF, if any, is in the next block. Old
// newsletters end nearly every line with CR LF, so the block is looked at a chunk at a time and a
// chunk goes by whole when none of its CRs stands alone: the compiler does such a chunk in a few
// vector steps, where a search for every CR would stop at every line.
std::size_t next_lone_cr(const char* in, std::size_t at, std::size_t size) {
  constexpr std::size_t kChunk = 64;
  // A chunk is looked at only where the byte after its last one is in the block too.
  for (; at + kChunk < size; at += kChunk) {
    unsigned char lone = 0;
    for (std::size_t k = 0; k < kChunk; ++k)
      lone |= static_cast<unsigned char>((in[at + k] == '\r') & (in[at + k + 1] != '\n'));
    if (lone) break;
  }
  for (; at < size; ++at)
    if (in[at] == '\r' && (at + 1 == size || in[at + 1] != '\n')) return at;
  return size;
}

// Notes whether the bytes of a block close a line, and whether an unfinished line follows the last
// line end: the CR, with the LF right after it.
void note_line_ends(OldContentCopy& copy, const char* in, std::size_t size) {
  if (size == 0) return;
  std::size_t last = size;
  while (last > 0 && in[last - 1] != '\r') --last;
  if (last == 0) {
    copy.line_open = true;
    return;
  }
  copy.line_ended = true;
  const std::size_t after = size - last - (last < size && in[last] == '\n' ? 1 : 0);
  copy.line_open = after > 0;
}

// Copies one block of old content to out: runs that need no change go as they are, a CR alone
// gets its LF, and an LF that belongs to the CR ending the block before is passed over.
void copy_block(OldContentCopy& copy, const char* in, std::size_t size, CopyOutput& out) {
  if (const void* end = std::memchr(in, kEndOfData, size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(end) - in);
    copy.ended = true;
  }
  std::size_t from = 0;  // the unchanged run not yet put out starts here
  if (copy.after_cr && size > 0 && in[0] == '\n') from = 1;
  if (size > 0) copy.after_cr = false;
  note_line_ends(copy, in + from, size - from);
  for (std::size_t cr = next_lone_cr(in, from, size); cr < size; cr = next_lone_cr(in, from, size)) {
    put(out, in + from, cr + 1 - from);
    put(out, "\n", 1);
    from = cr + 1;
    copy.after_cr = from == size;
  }
  put(out, in + from, size - from);
}

// Finds where the old content starts after the first `lines` lines, as the copy reads lines (a CR
// ends one, an LF right after it belongs to it, 0x1A ends the data), and moves the file there.
// It reads into the copy's block (kAppendCopyBlock bytes), which the copy fills again after it.
void skip_old_lines(int fd, int lines, char* in, const std::string& name) {
  off_t offset = 0;
  bool after_cr = false;
  while (lines > 0 || after_cr) {
    const ssize_t got = read(fd, in, kAppendCopyBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) stop_at(dos_error_from_errno(errno, kDiskReadError), "read", name);
    if (got == 0) break;
    std::size_t i = 0;
    const auto size = static_cast<std::size_t>(got);
    for (; i < size; ++i) {
      if (after_cr) {
        after_cr = false;
        if (in[i] == '\n') continue;
      }
      if (lines == 0 || in[i] == kEndOfData) break;
      if (in[i] == '\r') {
        --lines;
        after_cr = true;
      }
    }
    if (after_cr && i == size) {
      offset += got;
      continue;
    }
    offset += static_cast<off_t>(i);
    if (i < size) break;
  }
  if (lseek(fd, offset, SEEK_SET) < 0) stop_at(dos_error_from_errno(errno, kDiskReadError), "read", name);
}

// The memory one copy of old newsletters needs, had before any file is touched: memory that
// runs out then stops the run with the pair as it was. Never zero-filled: a page is touched
// only as far as the copy fills it.
struct CopyBuffers {
  std::unique_ptr<char[]> in = std::make_unique_for_overwrite<char[]>(kAppendCopyBlock);
  std::unique_ptr<char[]> stage = std::make_unique_for_overwrite<char[]>(kCopyStage);
};

// Copies the old newsletters from the temporary file behind the new bulletin, at least one line.
// The temporary file must still be the old bulletin that was checked; it stays until the pair is whole.
// False when the copy stopped early because the other file of the pair failed: it is put back anyway.
bool copy_old_content(int old_lines_replaced, int bulletin_fd, const DosPlace& temp, const BulletinFile& file,
                      const Checked& checked, const CopyBuffers& buffers, const std::atomic<bool>& other_failed) {
  Checked opened;
  UniqueFd old = open_checked(temp.directory.fd, temp.created, O_RDONLY, "open", file.temp_name, opened);
  if (!same_file(opened.st, checked.st)) stop_at(kAccessDenied, "open", file.temp_name);
  char* const in = buffers.in.get();
  if (old_lines_replaced > 0) skip_old_lines(old.fd, old_lines_replaced, in, file.temp_name);
  const off_t start = lseek(bulletin_fd, 0, SEEK_CUR);
  CopyOutput out{bulletin_fd, file.name, start, start, buffers.stage.get()};
  // The temporary file gets no advice about its pages: dropping them as the copy goes cost more
  // than it saved. It is read, not mapped, and the clean runs go out from the read block, not
  // through copy_file_range: mapping it in 1 MiB windows was no faster (slower on tmpfs), and
  // moving the clean runs with copy_file_range, from a mapping or after a read, was slower on
  // every file system tried, by half again on a journaled ext4. A mapping would also fault if the
  // file were cut short under it.
  OldContentCopy copy;
  while (!copy.ended) {
    if (other_failed.load(std::memory_order_relaxed)) return false;
    const ssize_t got = read(old.fd, in, kAppendCopyBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) stop_at(dos_error_from_errno(errno, kDiskReadError), "read", file.temp_name);
    if (got == 0) break;
    copy_block(copy, in, static_cast<std::size_t>(got), out);
  }
  if (copy.line_open || !copy.line_ended) put(out, "\r\n", 2);
  finish_copy(out);
  if (close(old.release()) != 0) stop_at(dos_error_from_errno(errno, kDiskReadError), "close", file.temp_name);
  return true;
}

// One file of the pair on its way: what was found before anything was touched, and what has
// been changed since, so that a failure can put the pair back as it was.
struct Half {
  BulletinFile file;
  std::string text;             // the new bulletin
  bool plain = false;           // the .BBS: its missing message is followed by a pause
  DosPlace bulletin, temp, fresh;
  Checked old;                  // the old bulletin; exists is false when there is none
  bool append = false;          // this file's own mode: the new newsletter goes on top of the old ones
  bool missing = false;         // Append found no bulletin: said at its turn, then created anew
  UniqueFd made;                // the new bulletin: under its own name (Append) or as the .NEW file
  struct stat made_file {};     // which file that is, to know it by after it is closed
  bool moved = false;           // Append: the old bulletin is under the temporary name
  bool created = false;         // the new bulletin's file was made
  bool switched = false;        // Overwrite: the .NEW file took the bulletin's name
  bool exchanged = false;       // by exchanging the two names: the old bulletin is under the .NEW name
  bool old_removed = false;     // the old bulletin's last name (the temporary or the .NEW) is gone
};

// The run-time error stop at a file an earlier run left behind; once the terminal is back the
// sysop learns why it is there and what puts it right.
[[noreturn]] void stop_at_leftover(Run& run, int dos_error, const std::string& name) {
  if (dos_error == kAccessDenied)
    run.ending.closing_words += "kavorn: " + utf8_from_cp437(name) +
                         " is left from an earlier run that was cut off: kavorn --repair puts it right\n";
  stop_at(dos_error, "rename", name);
}

// Refuses a bulletin with no write permission bit: read-only for every user, root included.
void refuse_read_only(const Half& half) {
  if (half.old.exists && (half.old.st.st_mode & 0222) == 0) stop_at(kAccessDenied, "create", half.file.name);
}

// Everything that can refuse this file, looked at before either file of the pair is touched.
void check_half(Run& run, Half& half, WriteMode mode) {
  if (mode == WriteMode::Append) {
    if (bulletin_missing(half.bulletin, half.file.name, half.old)) {
      // A missing bulletin beside its temporary file is a run that ended after the rename: the old
      // newsletters are all in the temporary file.
      if (half.temp.found()) stop_at_leftover(run, kAccessDenied, half.file.temp_name);
      half.missing = true;
    } else {
      half.append = true;
      if (half.temp.dos_error != kFileNotFound)
        stop_at_leftover(run, half.temp.found() ? kAccessDenied : half.temp.dos_error, half.file.temp_name);
    }
    // A .NEW file is a newsletter an earlier Overwrite never switched in; Append must not bury it.
    if (half.fresh.found()) stop_at_leftover(run, kAccessDenied, half.file.new_name);
    refuse_read_only(half);
    return;
  }
  if (half.bulletin.dos_error != 0 && half.bulletin.dos_error != kFileNotFound)
    stop_at(half.bulletin.dos_error, "create", half.file.name);
  if (half.bulletin.found()) {
    // A read-only bulletin is refused here, as a DOS create of it would be.
    open_checked(half.bulletin.directory.fd, half.bulletin.on_disk, O_WRONLY, "create", half.file.name, half.old);
    UniqueFd copy(openat(half.bulletin.directory.fd, half.bulletin.on_disk.c_str(), O_RDONLY | kOpenFlags));
    struct stat st;
    if (copy.fd >= 0 && fstat(copy.fd, &st) == 0 && same_file(st, half.old.st)) half.old.copy = std::move(copy);
  }
  refuse_read_only(half);
}

// Refuses a leftover new bulletin that is not a plain file of its own, else deletes it: it holds
// a newsletter that was never switched in.
void remove_leftover_new(const DosPlace& fresh, const BulletinFile& file) {
  if (fresh.dos_error == kFileNotFound) return;
  if (!fresh.found()) stop_at(fresh.dos_error, "create", file.new_name);
  struct stat st;
  if (!stat_name(fresh, fresh.on_disk, st) || !S_ISREG(st.st_mode))
    stop_at(kAccessDenied, "delete", file.new_name);
  if (unlinkat(fresh.directory.fd, fresh.on_disk.c_str(), 0) != 0)
    stop_at(dos_error_from_errno(errno, kAccessDenied), "delete", file.new_name);
}

// True when the name in the place is the new bulletin this run made.
bool names_file(const DosPlace& place, const std::string& name, const Half& half) {
  struct stat named;
  return half.created && stat_name(place, name, named) && same_file(named, half.made_file);
}

// Notes that the new bulletin's file was made, and which file it is.
void note_made(Half& half, const std::string& name) {
  if (fstat(half.made.fd, &half.made_file) != 0)
    stop_at(dos_error_from_errno(errno, kDiskWriteError), "create", name);
  half.created = true;
}

// Makes the new bulletin as `name` in the place (a name that must not be there yet), with the old
// one's owner and mode, and writes the new newsletter's text into it; `shown` names it in errors.
void make_new_bulletin(Half& half, const DosPlace& place, const std::string& name, const std::string& shown) {
  half.made = UniqueFd(openat(place.directory.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0666));
  if (half.made.fd < 0) stop_at(dos_error_from_errno(errno, kAccessDenied), "create", shown);
  note_made(half, shown);
  keep_owner_and_mode(half.made.fd, half.old);
  write_all(half.made.fd, half.text.data(), half.text.size(), shown);
}

// Append's first steps onto an old bulletin that is there: renamed to its temporary name, and the
// new bulletin made under the old one's exact name with the new newsletter in it.
void start_append_half(Half& half) {
  move_to_temporary(half.bulletin, half.temp, half.file, half.old);
  half.moved = true;
  make_new_bulletin(half, half.bulletin, half.bulletin.on_disk, half.file.name);
}

// The rest of it: the old content copied behind the new newsletter, and the bulletin on the disk.
// The temporary file stays until the other file of the pair is written too.
void finish_append_half(int old_lines_replaced, Half& half, const CopyBuffers& buffers,
                        const std::atomic<bool>& other_failed) {
  if (!copy_old_content(old_lines_replaced, half.made.fd, half.temp, half.file, half.old, buffers, other_failed))
    return;
  if (fsync(half.made.fd) != 0) stop_at(dos_error_from_errno(errno, kDiskWriteError), "fsync", half.file.name);
}

// Append onto an old bulletin that is there, while the other file of the pair is made anew.
void append_half(Run& run, Half& half) {
  const std::atomic<bool> other_failed{false};
  const CopyBuffers buffers;
  start_append_half(half);
  finish_append_half(run.setup.old_lines_replaced, half, buffers, other_failed);
  sync_directory(half.bulletin, half.file.name);
}

// Starts `work` on a thread of its own with every signal blocked there but a crash's, so that
// breaks and stops still reach the console's thread alone while a crash on this thread still
// hands the terminal back; a thread that can't be had is not joinable.
template <typename Work>
std::thread start_beside(Work work) {
  sigset_t all, before;
  sigfillset(&all);
  for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, crash);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread started;
  try {
    started = std::thread(std::move(work));
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

// Append onto both old bulletins: the color bulletin's copy runs beside the plain bulletin's, so
// that one file's copy and sync are under way while the other's are; each file keeps its own
// order (renamed, made, copied, on the disk) and both temporary files stay until both copies are
// on the disk. A failure of either stops the other's copy; the plain bulletin's is told first,
// as if they had been written one after the other.
void append_both(Run& run, Half (&halves)[2]) {
  const CopyBuffers buffers[2];
  for (Half& half : halves) start_append_half(half);
  const int lines = run.setup.old_lines_replaced;
  std::atomic<bool> failed{false};
  std::exception_ptr faults[2];
  auto finish = [&](int n) {
    try {
      finish_append_half(lines, halves[n], buffers[n], failed);
    } catch (...) {
      faults[n] = std::current_exception();
      failed = true;
    }
  };
  std::thread color = start_beside([&] { finish(1); });
  finish(0);
  if (color.joinable())
    color.join();
  else if (!faults[0])
    finish(1);
  for (const std::exception_ptr& fault : faults)
    if (fault) std::rethrow_exception(fault);
  // One sync of the directory makes both files' new names durable before either temporary file goes.
  sync_directory(halves[0].bulletin, halves[0].file.name);
}

// Overwrite's safe form: the new bulletin is written whole beside the old one, as the .NEW file,
// and put in its place only once the other file of the pair is whole too.
void write_fresh_half(Half& half) {
  const BulletinFile& file = half.file;
  if (half.bulletin.dos_error != 0 && half.bulletin.dos_error != kFileNotFound)
    stop_at(half.bulletin.dos_error, "create", file.name);
  make_new_bulletin(half, half.fresh, half.fresh.created, file.new_name);
  if (fsync(half.made.fd) != 0) stop_at(dos_error_from_errno(errno, kDiskWriteError), "fsync", file.new_name);
  // The .NEW name on the disk too before either half is switched: a power cut after the first
  // switch must leave the other half's new bulletin there to be switched in.
  sync_directory(half.fresh, file.new_name);
}

// The name an Overwrite's new bulletin takes: the old one's as found, else the one a made file gets.
const std::string& bulletin_target(const Half& half) {
  return half.old.exists ? half.bulletin.on_disk : half.bulletin.created;
}

// Puts the written .NEW file in the bulletin's place. Where the file system allows, the two names
// are exchanged, so that the old bulletin is kept under the .NEW name until the pair is whole;
// elsewhere the new one is renamed over it. What the name holds afterwards must be the file written.
void switch_in(Half& half) {
  const BulletinFile& file = half.file;
  const std::string& target = bulletin_target(half);
  struct stat before;
  const bool there = stat_name(half.bulletin, target, before);
  if (there != half.old.exists || (there && !same_file(before, half.old.st)))
    stop_at(kAccessDenied, "rename", file.name);
  const int from = half.fresh.directory.fd, to = half.bulletin.directory.fd;
  const char* fresh = half.fresh.created.c_str();
  int renamed = -1;
  if (half.old.exists) {
#ifdef RENAME_EXCHANGE
    renamed = renameat2(from, fresh, to, target.c_str(), RENAME_EXCHANGE);
    half.exchanged = renamed == 0;
    if (renamed != 0 && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      stop_at(dos_error_from_errno(errno, kAccessDenied), "rename", file.name);
#endif
    if (renamed != 0) {
      renamed = renameat(from, fresh, to, target.c_str());
      half.old_removed = renamed == 0;
    }
  } else {
    renamed = rename_no_replace(from, half.fresh.created, to, target);
  }
  if (renamed != 0) stop_at(dos_error_from_errno(errno, kAccessDenied), "rename", file.name);
  half.switched = true;
  if (!names_file(half.bulletin, target, half)) stop_at(kAccessDenied, "rename", file.name);
  sync_directory(half.bulletin, file.name);
}

// Once both files are whole: the old bulletin's last name goes (Append's temporary file, or the
// .NEW name an exchange left it under), made durable so that a power cut can't bring it back.
void remove_old_name(Half& half) {
  const DosPlace& place = half.append ? half.temp : half.fresh;
  const std::string& shown = half.append ? half.file.temp_name : half.file.new_name;
  if (!half.append && !half.exchanged) return;
  if (unlinkat(place.directory.fd, place.created.c_str(), 0) != 0)
    stop_at(dos_error_from_errno(errno, kAccessDenied), "delete", shown);
  half.old_removed = true;
  sync_directory(place, half.file.name);
}

// Makes a file of the old bulletin's bytes, from the copy kept open, under `name` in the place;
// false when that can't be done.
bool remake_old(const Half& half, const DosPlace& place, const std::string& name) {
  if (half.old.copy.fd < 0) return false;
  UniqueFd out(openat(place.directory.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0666));
  if (out.fd < 0) return false;
  keep_owner_and_mode(out.fd, half.old);
  std::vector<char> block(kAppendCopyBlock);
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(half.old.copy.fd, block.data(), block.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t n = write(out.fd, block.data() + done, static_cast<std::size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += n;
    }
    at += got;
  }
  return fsync(out.fd) == 0 && close(out.release()) == 0;
}

// Puts one file back as it was before the run; false where that could not be done.
bool put_back_half(Half& half) {
  bool whole = true;
  if (half.append) {
    if (half.created && names_file(half.bulletin, half.bulletin.on_disk, half))
      whole = unlinkat(half.bulletin.directory.fd, half.bulletin.on_disk.c_str(), 0) == 0;
    if (half.moved) {
      if (half.old_removed) whole = remake_old(half, half.temp, half.temp.created) && whole;
      whole = whole && rename_no_replace(half.temp.directory.fd, half.temp.created, half.bulletin.directory.fd,
                                         half.bulletin.on_disk) == 0;
    }
    return whole;
  }
  const std::string& target = bulletin_target(half);
  const int fresh_fd = half.fresh.directory.fd, bulletin_fd = half.bulletin.directory.fd;
  if (half.switched && half.exchanged && !half.old_removed) {
#ifdef RENAME_EXCHANGE
    whole = renameat2(fresh_fd, half.fresh.created.c_str(), bulletin_fd, target.c_str(), RENAME_EXCHANGE) == 0;
#endif
  } else if (half.switched && half.old.exists) {
    // The old bulletin has no name left: it is made again from the copy kept open, then put back.
    whole = remake_old(half, half.fresh, half.fresh.created) &&
            renameat(fresh_fd, half.fresh.created.c_str(), bulletin_fd, target.c_str()) == 0;
    return whole;
  } else if (half.switched) {
    if (names_file(half.bulletin, target, half)) whole = unlinkat(bulletin_fd, target.c_str(), 0) == 0;
    return whole;
  }
  // The new bulletin goes, but only the file written here: whatever else the name holds now stays.
  if (whole && half.created && names_file(half.fresh, half.fresh.created, half))
    whole = unlinkat(fresh_fd, half.fresh.created.c_str(), 0) == 0;
  return whole;
}

// After a failure that came once something had changed: the pair as it was before the run, made
// durable; where that could not be done, the sysop learns what puts it right.
void put_back_pair(Run& run, Half (&halves)[2]) {
  bool whole = put_back_half(halves[1]);
  whole = put_back_half(halves[0]) && whole;
  for (const Half& half : halves)
    if (half.bulletin.directory.fd >= 0 && fsync(half.bulletin.directory.fd) != 0 && errno != EINVAL && errno != EROFS)
      whole = false;
  if (whole) return;
  const std::string words =
      "kavorn: the bulletins could not be put back as they were: kavorn --repair puts them right\n";
  if (run.setup.screenless)
    std::fputs(words.c_str(), stderr);
  else
    run.ending.closing_words += words;
}

// The names of one file of the pair, for the newsletter directory text and the name after it.
BulletinFile bulletin_file(const std::string& directory, std::size_t below_from, const std::string& leaf,
                           std::string_view extension) {
  BulletinFile file;
  file.name = directory + leaf + "." + std::string(extension);
  file.temp_name = directory + std::string(extension) + ".TMP";
  file.new_name = directory + std::string(extension) + ".NEW";
  file.name_below = file.name.substr(below_from);
  file.temp_below = file.temp_name.substr(below_from);
  file.new_below = file.new_name.substr(below_from);
  return file;
}

// Writes both files in their own modes and makes them whole together: every file is written and
// on the disk before any old bulletin loses its name.
void write_halves(Run& run, Half (&halves)[2]) {
  if (halves[0].append && halves[1].append) {
    append_both(run, halves);
  } else {
    for (Half& half : halves) {
      if (half.missing) report_missing_bulletin(run, half.file.name, half.plain);
      if (half.append)
        append_half(run, half);
      else
        write_fresh_half(half);
    }
  }
  for (Half& half : halves)
    if (!half.append) switch_in(half);
  for (Half& half : halves) remove_old_name(half);
  for (Half& half : halves)
    if (close(half.made.release()) != 0)
      stop_at(dos_error_from_errno(errno, kDiskWriteError), "close", half.file.name);
}

}  // namespace

void write_bulletin_pair(Run& run, WriteMode mode) {
  const std::string directory = run.setup.newsletter_directory.str();
  // The directory is what the text names up to its last separator; the rest joins the file name.
  const std::size_t below_from = newsletter_directory_end(directory);
  WriteStep step(run);
  const DosDirectory news =
      directory.find('\0') != std::string::npos
          ? DosDirectory{UniqueFd(), kPathNotFound}
          : open_dos_directory(std::string_view(directory).substr(0, below_from), NameText::kCp437, AT_FDCWD);
  const std::string base = run.setup.bulletin_base_name.str();
  Half halves[2];
  halves[0].file = bulletin_file(directory, below_from, base, "BBS");
  halves[0].text = plain_bulletin_text(run.setup, run.newsletter);
  halves[0].plain = true;
  halves[1].file = bulletin_file(directory, below_from, base, "CLR");
  halves[1].text = color_bulletin_text(run.setup, run.newsletter);
  for (Half& half : halves) {
    half.bulletin = locate(news, half.file.name_below);
    half.temp = locate(news, half.file.temp_below);
    half.fresh = locate(news, half.file.new_below);
  }
  if (run.setup.correcting) check_corrected_pair(run, halves[0].bulletin, halves[1].bulletin);
  bool touched = false;  // something on the disk may have changed: a failure puts the pair back first
  try {
    for (Half& half : halves) check_half(run, half, mode);
    if (mode == WriteMode::Overwrite)
      for (Half& half : halves) remove_leftover_new(half.fresh, half.file);
    touched = true;
    write_halves(run, halves);
  } catch (const FileFault& fault) {
    if (touched) put_back_pair(run, halves);
    stop_with_runtime_error(run.console, fault.dos_error, fault.location);
  } catch (...) {
    // A break, or memory that ran out: the pair goes back as it was all the same.
    if (touched) put_back_pair(run, halves);
    throw;
  }
  step.finish(true);
}
