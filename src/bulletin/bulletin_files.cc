#include "bulletin/bulletin_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/run_error.h"
#include "bulletin/color_bulletin.h"
#include "bulletin/plain_bulletin.h"
#include "console/fixed_screens.h"
#include "settings/dos_path.h"

namespace {

constexpr std::string_view kMissingBulletinMessage = "\xFE Unable To Find File To Append - Creating New File!";
constexpr int kMissingBulletinBeepMs = 500;
constexpr int kMissingBulletinPauseMs = 500;
// Old newsletters are copied a block at a time, so a bulletin of any size needs the same memory.
constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr char kEndOfData = 0x1A;

// One file of the pair: its name and its temporary name during Append, as the program names them.
struct BulletinFile {
  std::string name;       // newsletter directory + base name + ".BBS" or ".CLR"
  std::string temp_name;  // newsletter directory + "BBS.TMP" or "CLR.TMP"
};

// An open file that is closed when the run ends early, so no descriptor outlives it.
struct OpenFile {
  int fd = -1;
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

// The run-time error stop, naming the operation and the file as the program names it.
[[noreturn]] void stop_at(Console& console, int dos_error, std::string_view operation, const std::string& name) {
  stop_with_runtime_error(console, dos_error, std::string(operation) + " " + name);
}

// The host path of a file the program names; a drive that can't be selected stops the run.
std::string host_or_stop(Console& console, const std::string& name, std::string_view operation) {
  const HostPath host = host_path_of(name);
  if (host.dos_error != 0) stop_at(console, host.dos_error, operation, name);
  return host.path;
}

// The directory that holds a host path, for making its entries durable.
std::string directory_of(const std::string& host_path) {
  const std::size_t slash = host_path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

// True when the bulletin is not there to append to. Any other reason it can't be
// opened stops the run before anything on disk is touched.
bool bulletin_missing(Console& console, const std::string& name) {
  const std::string host = host_or_stop(console, name, "open");
  OpenFile file(open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    stop_at(console, dos_error_for_path(errno, host, kAccessDenied), "open", name);
  }
  struct stat st;
  if (fstat(file.fd, &st) != 0) stop_at(console, dos_error_from_errno(errno, kDiskReadError), "open", name);
  if (S_ISDIR(st.st_mode)) stop_at(console, kAccessDenied, "open", name);
  return false;
}

// Tells the sysop at column 3, row 10 that the bulletin is created anew, with a beep.
void report_missing_bulletin(Console& console) {
  go_to(console, 3, 10);
  write_text(console, kMissingBulletinMessage);
  new_line(console);
  beep(console, kMissingBulletinBeepMs);
}

// Renames without ever replacing a file of the new name.
int rename_no_replace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  if (unlink(from.c_str()) != 0) return -1;
  return 0;
}

// Moves the old bulletin to its temporary name; a leftover temporary file stops the run with 5.
void move_to_temporary(Console& console, const BulletinFile& file) {
  const std::string from = host_or_stop(console, file.name, "rename");
  const std::string to = host_or_stop(console, file.temp_name, "rename");
  if (rename_no_replace(from, to) != 0)
    stop_at(console, dos_error_for_path(errno, from, kAccessDenied), "rename", file.temp_name);
}

// Writes all the bytes; a full disk stops the run with 101.
void write_all(Console& console, int fd, const char* data, std::size_t size, const std::string& name) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) stop_at(console, written < 0 ? dos_error_from_errno(errno, kDiskWriteError) : kDiskWriteError,
                              "write", name);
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

// Turns one block of old content into out; returns the bytes put there (at most twice the block).
std::size_t copy_block(OldContentCopy& copy, const char* in, std::size_t size, char* out) {
  if (const void* end = std::memchr(in, kEndOfData, size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(end) - in);
    copy.ended = true;
  }
  std::size_t i = 0;
  std::size_t o = 0;
  if (copy.after_cr && size > 0 && in[0] == '\n') i = 1;
  if (size > 0) copy.after_cr = false;
  while (i < size) {
    const void* cr = std::memchr(in + i, '\r', size - i);
    const std::size_t j = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - in) : size;
    std::memcpy(out + o, in + i, j - i);
    o += j - i;
    if (j > i) copy.line_open = true;
    if (j == size) break;
    out[o++] = '\r';
    out[o++] = '\n';
    copy.line_open = false;
    copy.line_ended = true;
    i = j + 1;
    if (i == size)
      copy.after_cr = true;
    else if (in[i] == '\n')
      ++i;
  }
  return o;
}

// Makes the bulletin's own directory entry durable, so the old newsletters are
// whole on disk in the bulletin once the temporary file is gone.
void sync_directory(Console& console, const std::string& host_path, const std::string& name) {
  OpenFile directory(open(directory_of(host_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.fd < 0) return;
  if (fsync(directory.fd) != 0 && errno != EINVAL && errno != EROFS)
    stop_at(console, dos_error_from_errno(errno, kDiskWriteError), "fsync", name);
}

// Copies the old newsletters from the temporary file behind the new bulletin,
// at least one line, then deletes the temporary file.
// Hands the copied content to the disk in steps while the copy goes on, so that the final
// flush before the temporary file is deleted has little left to wait for.
void start_writeback([[maybe_unused]] int fd, off_t& flushed, off_t written) {
#ifdef __linux__
  constexpr off_t kWritebackStep = 2 << 20;
  if (written - flushed < kWritebackStep) return;
  sync_file_range(fd, flushed, written - flushed, SYNC_FILE_RANGE_WRITE);
  flushed = written;
#else
  (void)flushed;
  (void)written;
#endif
}

void copy_old_content(Console& console, int bulletin_fd, const std::string& bulletin_host,
                      const BulletinFile& file) {
  const std::string temp_host = host_or_stop(console, file.temp_name, "open");
  OpenFile old(open(temp_host.c_str(), O_RDONLY | O_CLOEXEC));
  if (old.fd < 0) stop_at(console, dos_error_for_path(errno, temp_host, kAccessDenied), "open", file.temp_name);
  std::vector<char> in(kCopyBlock);
  std::vector<char> out(2 * kCopyBlock + 2);
  OldContentCopy copy;
  off_t written = 0, flushed = 0;
  while (!copy.ended) {
    const ssize_t got = read(old.fd, in.data(), in.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) stop_at(console, dos_error_from_errno(errno, kDiskReadError), "read", file.temp_name);
    if (got == 0) break;
    const std::size_t made = copy_block(copy, in.data(), static_cast<std::size_t>(got), out.data());
    write_all(console, bulletin_fd, out.data(), made, file.name);
    written += static_cast<off_t>(made);
    start_writeback(bulletin_fd, flushed, written);
  }
  if (copy.line_open || !copy.line_ended) write_all(console, bulletin_fd, "\r\n", 2, file.name);
  // Only once the copy is on the disk may the temporary file, the other home of the old newsletters, go.
  if (fsync(bulletin_fd) != 0) stop_at(console, dos_error_from_errno(errno, kDiskWriteError), "fsync", file.name);
  sync_directory(console, bulletin_host, file.name);
  const int old_fd = old.fd;
  old.fd = -1;
  if (close(old_fd) != 0) stop_at(console, dos_error_from_errno(errno, kDiskReadError), "close", file.temp_name);
  if (unlink(temp_host.c_str()) != 0)
    stop_at(console, dos_error_for_path(errno, temp_host, kAccessDenied), "delete", file.temp_name);
}

// Writes one bulletin of the pair in its own mode: in Append mode a missing file is
// reported and created anew; otherwise the old content goes behind the new newsletter.
void write_bulletin(Run& run, const BulletinFile& file, const std::string& text, WriteMode mode,
                    bool pause_after_message) {
  Console& console = run.console;
  if (mode == WriteMode::Append && bulletin_missing(console, file.name)) {
    // A missing bulletin beside its temporary file is a run that ended after the rename: the old
    // newsletters are all in the temporary file, which stops the Append as a leftover does.
    const std::string temp_host = host_or_stop(console, file.temp_name, "rename");
    struct stat st;
    if (lstat(temp_host.c_str(), &st) == 0) stop_at(console, kAccessDenied, "rename", file.temp_name);
    report_missing_bulletin(console);
    if (pause_after_message) pause_ms(console, kMissingBulletinPauseMs);
    mode = WriteMode::Overwrite;
  }
  if (mode == WriteMode::Append) move_to_temporary(console, file);
  const std::string host = host_or_stop(console, file.name, "create");
  OpenFile bulletin(open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (bulletin.fd < 0) stop_at(console, dos_error_for_path(errno, host, kAccessDenied), "create", file.name);
  write_all(console, bulletin.fd, text.data(), text.size(), file.name);
  if (mode == WriteMode::Append) copy_old_content(console, bulletin.fd, host, file);
  const int fd = bulletin.fd;
  bulletin.fd = -1;
  if (close(fd) != 0) stop_at(console, dos_error_from_errno(errno, kDiskWriteError), "close", file.name);
}

}  // namespace

void write_bulletin_pair(Run& run, WriteMode mode) {
  const std::string directory = run.newsletter_directory.str();
  const std::string base = directory + run.bulletin_base_name.str();
  write_bulletin(run, {base + ".BBS", directory + "BBS.TMP"}, plain_bulletin_text(run), mode, true);
  write_bulletin(run, {base + ".CLR", directory + "CLR.TMP"}, color_bulletin_text(run), mode, false);
  show_exit_screen(run);
}
