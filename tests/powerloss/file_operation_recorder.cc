// A shared library put in front of the C library (LD_PRELOAD) of a real kavorn
// run: every file operation on the newsletter directory that succeeds is
// appended to a log, in the order it was made, so the power-loss test can
// rebuild what the disk holds after each one and what a power cut there keeps.
//
// KAVORN_RECORD_DIRECTORY names the directory to watch, KAVORN_RECORD_LOG the log.
// The C library's own temporary files (mkstemp and its kin) count as creates.
// One line per operation: its kind, the function called, then its arguments;
// a name in the directory is written with %XX for spaces, controls, '%' and
// '?', a name outside the directory as "?". A write's bytes follow its line.
//
//   open CALL FD NAME FLAGS        open-directory CALL FD
//   write CALL FD OFFSET LENGTH    (then LENGTH bytes and a newline)
//   truncate CALL FD SIZE          truncate-name CALL NAME SIZE
//   sync CALL FD                   writeback CALL FD          sync-all CALL
//   rename CALL FROM TO FLAGS      link CALL FROM TO          unlink CALL NAME
//   dup CALL FD NEW-FD             close CALL FD
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>

namespace {

constexpr int kMaxWatchedFd = 4096;

// What the recorder knows about the run: the directory it watches and the descriptors opened in it.
struct Recorder {
  bool started = false;
  char directory[PATH_MAX] = {};  // the watched directory, resolved; empty: nothing is watched
  int log_fd = -1;
  bool watched_fd[kMaxWatchedFd] = {};
};
Recorder recorder;

// The C library's own function of that name.
template <typename Function>
Function next_function(Function& cached, const char* name) {
  if (cached == nullptr) cached = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
  return cached;
}

#define REAL(name) next_function(real_##name, #name)
using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
OpenFunction real_open, real_open64;
OpenAtFunction real_openat, real_openat64;
int (*real___open_2)(const char*, int);
int (*real___open64_2)(const char*, int);
int (*real___openat_2)(int, const char*, int);
int (*real___openat64_2)(int, const char*, int);
int (*real_creat)(const char*, mode_t);
int (*real_mkstemp)(char*);
int (*real_mkostemp)(char*, int);
int (*real_mkstemps)(char*, int);
int (*real_mkostemps)(char*, int, int);
int (*real_mkstemp64)(char*);
int (*real_mkostemp64)(char*, int);
int (*real_mkstemps64)(char*, int);
int (*real_mkostemps64)(char*, int, int);
int (*real_creat64)(const char*, mode_t);
ssize_t (*real_write)(int, const void*, size_t);
ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
ssize_t (*real_pwrite64)(int, const void*, size_t, off64_t);
ssize_t (*real_writev)(int, const struct iovec*, int);
ssize_t (*real_copy_file_range)(int, off64_t*, int, off64_t*, size_t, unsigned int);
ssize_t (*real_sendfile)(int, int, off_t*, size_t);
ssize_t (*real_sendfile64)(int, int, off64_t*, size_t);
int (*real_ftruncate)(int, off_t);
int (*real_ftruncate64)(int, off64_t);
int (*real_truncate)(const char*, off_t);
int (*real_truncate64)(const char*, off64_t);
int (*real_fsync)(int);
int (*real_fdatasync)(int);
int (*real_sync_file_range)(int, off64_t, off64_t, unsigned int);
void (*real_sync)();
int (*real_syncfs)(int);
int (*real_rename)(const char*, const char*);
int (*real_renameat)(int, const char*, int, const char*);
int (*real_renameat2)(int, const char*, int, const char*, unsigned int);
int (*real_link)(const char*, const char*);
int (*real_linkat)(int, const char*, int, const char*, int);
int (*real_unlink)(const char*);
int (*real_unlinkat)(int, const char*, int);
int (*real_remove)(const char*);
int (*real_close)(int);
int (*real_dup)(int);
int (*real_dup2)(int, int);
int (*real_dup3)(int, int, int);
int (*real_fcntl)(int, int, ...);
int (*real_fcntl64)(int, int, ...);

// The program's threads make their operations one at a time here, each with its record: the log
// then holds them in an order they really happened in, and a record and its bytes stay together.
pthread_mutex_t one_at_a_time = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

struct Serialized {
  Serialized() { pthread_mutex_lock(&one_at_a_time); }
  ~Serialized() { pthread_mutex_unlock(&one_at_a_time); }
  Serialized(const Serialized&) = delete;
  Serialized& operator=(const Serialized&) = delete;
};

// Reads the settings once, before the first operation is looked at.
void start() {
  if (recorder.started) return;
  recorder.started = true;
  const char* directory = getenv("KAVORN_RECORD_DIRECTORY");
  const char* log = getenv("KAVORN_RECORD_LOG");
  if (directory == nullptr || log == nullptr || realpath(directory, recorder.directory) == nullptr) {
    recorder.directory[0] = '\0';
    return;
  }
  recorder.log_fd = REAL(open)(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (recorder.log_fd < 0) recorder.directory[0] = '\0';
}

// Appends bytes to the log whole.
void log_bytes(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = REAL(write)(recorder.log_fd, data, size);
    if (written <= 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

// Appends a formatted line to the log.
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* format, ...) {
  char line[3 * PATH_MAX];
  va_list arguments;
  va_start(arguments, format);
  const int length = vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length > 0) log_bytes(line, static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1);
}

// Where a path given to a call lies.
enum class Where { kElsewhere, kEntry, kDirectory };
struct Place {
  Where where = Where::kElsewhere;
  char name[3 * NAME_MAX + 1] = "?";  // the entry's name as logged
};

// The directory a relative path starts from: the current one, or the one `dirfd` stands for.
bool base_of(int dirfd, char* out, size_t size) {
  if (dirfd == AT_FDCWD) return getcwd(out, size) != nullptr;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
  const ssize_t length = readlink(link, out, size - 1);
  if (length < 0) return false;
  out[length] = '\0';
  return true;
}

// The name with the bytes that would break a log line written as %XX.
void escape_name(const char* name, char* out) {
  for (; *name != '\0'; ++name) {
    const unsigned char c = static_cast<unsigned char>(*name);
    if (c <= ' ' || c >= 0x7F || c == '%' || c == '?') {
      snprintf(out, 4, "%%%02X", c);
      out += 3;
    } else {
      *out++ = static_cast<char>(c);
    }
  }
  *out = '\0';
}

// Whether `path` (relative to `dirfd`) is an entry of the watched directory, the directory itself, or neither.
Place place_of(int dirfd, const char* path) {
  Place place;
  start();
  if (recorder.directory[0] == '\0' || path == nullptr) return place;
  char full[2 * PATH_MAX];
  char base[PATH_MAX];
  if (path[0] == '/') {
    snprintf(full, sizeof full, "%s", path);
  } else {
    if (!base_of(dirfd, base, sizeof base)) return place;
    snprintf(full, sizeof full, "%s/%s", base, path);
  }
  size_t length = strlen(full);
  while (length > 1 && full[length - 1] == '/') full[--length] = '\0';
  char* slash = strrchr(full, '/');
  const char* leaf = slash + 1;
  char resolved[PATH_MAX];
  if (strcmp(leaf, ".") != 0 && strcmp(leaf, "..") != 0 && strlen(leaf) <= NAME_MAX) {
    *slash = '\0';
    const bool inside = realpath(slash == full ? "/" : full, resolved) != nullptr &&
                        strcmp(resolved, recorder.directory) == 0;
    *slash = '/';
    if (inside) {
      place.where = Where::kEntry;
      escape_name(leaf, place.name);
      return place;
    }
  }
  if (realpath(full, resolved) != nullptr && strcmp(resolved, recorder.directory) == 0) place.where = Where::kDirectory;
  return place;
}

// Keeps the error number the C library's call set, whatever the recording does after it.
struct KeepErrno {
  int saved = errno;
  KeepErrno() = default;
  KeepErrno(const KeepErrno&) = delete;
  KeepErrno& operator=(const KeepErrno&) = delete;
  ~KeepErrno() { errno = saved; }
};

// Whether a descriptor was opened in the watched directory (or on it) and is still open.
bool is_watched(int fd) { return fd >= 0 && fd < kMaxWatchedFd && recorder.watched_fd[fd]; }

// Logs a descriptor opened on the watched directory or on an entry of it.
void note_open(const char* call, int fd, const Place& place, int flags) {
  if (fd < 0 || fd >= kMaxWatchedFd || place.where == Where::kElsewhere) return;
  recorder.watched_fd[fd] = true;
  if (place.where == Where::kDirectory)
    log_line("open-directory %s %d\n", call, fd);
  else
    log_line("open %s %d %s %d\n", call, fd, place.name, flags);
}

// The mode argument of an open that creates.
mode_t mode_argument(int flags, va_list arguments) {
  const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return creates ? static_cast<mode_t>(va_arg(arguments, unsigned int)) : 0;
}

// Logs bytes that were written at `offset` of a watched descriptor.
void note_write(const char* call, int fd, off64_t offset, const void* data, size_t size) {
  log_line("write %s %d %lld %zu\n", call, fd, static_cast<long long>(offset), size);
  log_bytes(static_cast<const char*>(data), size);
  log_bytes("\n", 1);
}

// Logs what a copy inside the kernel wrote at `offset` of `fd`, read again from where it came from.
void note_copy(const char* call, int fd, off64_t offset, int in_fd, off64_t in_offset, size_t size) {
  log_line("write %s %d %lld %zu\n", call, fd, static_cast<long long>(offset), size);
  char block[65536];
  for (size_t done = 0; done < size;) {
    const size_t want = size - done < sizeof block ? size - done : sizeof block;
    ssize_t got = pread(in_fd, block, want, static_cast<off_t>(in_offset + static_cast<off64_t>(done)));
    if (got <= 0) {
      memset(block, 0, want);  // keeps the log's framing; the final comparison shows the difference
      got = static_cast<ssize_t>(want);
    }
    log_bytes(block, static_cast<size_t>(got));
    done += static_cast<size_t>(got);
  }
  log_bytes("\n", 1);
}

// Where a write that moved the file position began.
off64_t offset_before(int fd, ssize_t written) { return lseek64(fd, 0, SEEK_CUR) - written; }

// Logs a second descriptor for a watched one; a watched descriptor it replaced is closed.
void note_dup(const char* call, int fd, int new_fd) {
  if (new_fd < 0 || new_fd >= kMaxWatchedFd || new_fd == fd) return;
  if (is_watched(fd)) {
    recorder.watched_fd[new_fd] = true;
    log_line("dup %s %d %d\n", call, fd, new_fd);
  } else if (is_watched(new_fd)) {
    recorder.watched_fd[new_fd] = false;
    log_line("close %s %d\n", call, new_fd);
  }
}

// Logs a rename that touched the watched directory; a name outside it is logged as "?".
void note_rename(const char* call, const Place& from, const Place& to, unsigned int flags) {
  if (from.where == Where::kEntry || to.where == Where::kEntry)
    log_line("rename %s %s %s %u\n", call, from.name, to.name, flags);
}

// Logs a new name made in the watched directory for an existing file.
void note_link(const char* call, const Place& from, const Place& to) {
  if (to.where == Where::kEntry) log_line("link %s %s %s\n", call, from.name, to.name);
}

// Logs a name deleted from the watched directory.
void note_unlink(const char* call, const Place& place) {
  if (place.where == Where::kEntry) log_line("unlink %s %s\n", call, place.name);
}

}  // namespace

// Each function below makes the C library's own call, then logs it when it succeeded on the
// watched directory, leaving the call's result and error number as they were.
extern "C" {

int open(const char* path, int flags, ...) {
  const Serialized serialized;
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  const int fd = REAL(open)(path, flags, mode);
  const KeepErrno keep_errno;
  note_open("open", fd, place_of(AT_FDCWD, path), flags);
  return fd;
}

int open64(const char* path, int flags, ...) {
  const Serialized serialized;
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  const int fd = REAL(open64)(path, flags, mode);
  const KeepErrno keep_errno;
  note_open("open64", fd, place_of(AT_FDCWD, path), flags);
  return fd;
}

int openat(int dirfd, const char* path, int flags, ...) {
  const Serialized serialized;
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  const int fd = REAL(openat)(dirfd, path, flags, mode);
  const KeepErrno keep_errno;
  note_open("openat", fd, place_of(dirfd, path), flags);
  return fd;
}

int openat64(int dirfd, const char* path, int flags, ...) {
  const Serialized serialized;
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  const int fd = REAL(openat64)(dirfd, path, flags, mode);
  const KeepErrno keep_errno;
  note_open("openat64", fd, place_of(dirfd, path), flags);
  return fd;
}

int __open_2(const char* path, int flags) {
  const Serialized serialized;
  const int fd = REAL(__open_2)(path, flags);
  const KeepErrno keep_errno;
  note_open("open", fd, place_of(AT_FDCWD, path), flags);
  return fd;
}

int __open64_2(const char* path, int flags) {
  const Serialized serialized;
  const int fd = REAL(__open64_2)(path, flags);
  const KeepErrno keep_errno;
  note_open("open64", fd, place_of(AT_FDCWD, path), flags);
  return fd;
}

int __openat_2(int dirfd, const char* path, int flags) {
  const Serialized serialized;
  const int fd = REAL(__openat_2)(dirfd, path, flags);
  const KeepErrno keep_errno;
  note_open("openat", fd, place_of(dirfd, path), flags);
  return fd;
}

int __openat64_2(int dirfd, const char* path, int flags) {
  const Serialized serialized;
  const int fd = REAL(__openat64_2)(dirfd, path, flags);
  const KeepErrno keep_errno;
  note_open("openat64", fd, place_of(dirfd, path), flags);
  return fd;
}

int creat(const char* path, mode_t mode) {
  const Serialized serialized;
  const int fd = REAL(creat)(path, mode);
  const KeepErrno keep_errno;
  note_open("creat", fd, place_of(AT_FDCWD, path), O_WRONLY | O_CREAT | O_TRUNC);
  return fd;
}

int creat64(const char* path, mode_t mode) {
  const Serialized serialized;
  const int fd = REAL(creat64)(path, mode);
  const KeepErrno keep_errno;
  note_open("creat64", fd, place_of(AT_FDCWD, path), O_WRONLY | O_CREAT | O_TRUNC);
  return fd;
}

// The temporary files the C library makes and names, created as an exclusive open would.
int mkstemp(char* name) {
  const Serialized serialized;
  const int fd = REAL(mkstemp)(name);
  const KeepErrno keep_errno;
  note_open("mkstemp", fd, place_of(AT_FDCWD, name), O_RDWR | O_CREAT | O_EXCL);
  return fd;
}

int mkostemp(char* name, int flags) {
  const Serialized serialized;
  const int fd = REAL(mkostemp)(name, flags);
  const KeepErrno keep_errno;
  note_open("mkostemp", fd, place_of(AT_FDCWD, name), O_RDWR | O_CREAT | O_EXCL | flags);
  return fd;
}

int mkstemps(char* name, int suffix) {
  const Serialized serialized;
  const int fd = REAL(mkstemps)(name, suffix);
  const KeepErrno keep_errno;
  note_open("mkstemps", fd, place_of(AT_FDCWD, name), O_RDWR | O_CREAT | O_EXCL);
  return fd;
}

int mkostemps(char* name, int suffix, int flags) {
  const Serialized serialized;
  const int fd = REAL(mkostemps)(name, suffix, flags);
  const KeepErrno keep_errno;
  note_open("mkostemps", fd, place_of(AT_FDCWD, name), O_RDWR | O_CREAT | O_EXCL | flags);
  return fd;
}

// The names a program built with 64-bit file offsets calls (the same functions on a 64-bit machine).
int mkstemp64(char* name) {
  const Serialized serialized;
  const int fd = REAL(mkstemp64)(name);
  const KeepErrno keep_errno;
  note_open("mkstemp64", fd, place_of(AT_FDCWD, name), O_RDWR | O_CREAT | O_EXCL);
  return fd;
}

int mkostemp64(char* name, int flags) {
  const Serialized serialized;
  const int fd = REAL(mkostemp64)(name, flags);
  const KeepErrno keep_errno;
  note_open("mkostemp64", fd, place_of(AT_FDCWD, name), O_RDWR | O_CREAT | O_EXCL | flags);
  return fd;
}

int mkstemps64(char* name, int suffix) {
  const Serialized serialized;
  const int fd = REAL(mkstemps64)(name, suffix);
  const KeepErrno keep_errno;
  note_open("mkstemps64", fd, place_of(AT_FDCWD, name), O_RDWR | O_CREAT | O_EXCL);
  return fd;
}

int mkostemps64(char* name, int suffix, int flags) {
  const Serialized serialized;
  const int fd = REAL(mkostemps64)(name, suffix, flags);
  const KeepErrno keep_errno;
  note_open("mkostemps64", fd, place_of(AT_FDCWD, name), O_RDWR | O_CREAT | O_EXCL | flags);
  return fd;
}

ssize_t write(int fd, const void* data, size_t size) {
  const Serialized serialized;
  const ssize_t written = REAL(write)(fd, data, size);
  const KeepErrno keep_errno;
  if (written > 0 && is_watched(fd)) note_write("write", fd, offset_before(fd, written), data, static_cast<size_t>(written));
  return written;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  const Serialized serialized;
  const ssize_t written = REAL(pwrite)(fd, data, size, offset);
  const KeepErrno keep_errno;
  if (written > 0 && is_watched(fd)) note_write("pwrite", fd, offset, data, static_cast<size_t>(written));
  return written;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  const Serialized serialized;
  const ssize_t written = REAL(pwrite64)(fd, data, size, offset);
  const KeepErrno keep_errno;
  if (written > 0 && is_watched(fd)) note_write("pwrite64", fd, offset, data, static_cast<size_t>(written));
  return written;
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  const Serialized serialized;
  const ssize_t written = REAL(writev)(fd, parts, count);
  const KeepErrno keep_errno;
  if (written <= 0 || !is_watched(fd)) return written;
  off64_t offset = offset_before(fd, written);
  size_t left = static_cast<size_t>(written);
  for (int i = 0; i < count && left > 0; ++i) {
    const size_t part = parts[i].iov_len < left ? parts[i].iov_len : left;
    note_write("writev", fd, offset, parts[i].iov_base, part);
    offset += static_cast<off64_t>(part);
    left -= part;
  }
  return written;
}

ssize_t copy_file_range(int in_fd, off64_t* in_offset, int out_fd, off64_t* out_offset, size_t size,
                        unsigned int flags) {
  const Serialized serialized;
  const ssize_t copied = REAL(copy_file_range)(in_fd, in_offset, out_fd, out_offset, size, flags);
  const KeepErrno keep_errno;
  if (copied > 0 && is_watched(out_fd))
    note_copy("copy_file_range", out_fd, out_offset != nullptr ? *out_offset - copied : offset_before(out_fd, copied),
              in_fd, in_offset != nullptr ? *in_offset - copied : offset_before(in_fd, copied),
              static_cast<size_t>(copied));
  return copied;
}

ssize_t sendfile(int out_fd, int in_fd, off_t* offset, size_t size) {
  const Serialized serialized;
  const ssize_t copied = REAL(sendfile)(out_fd, in_fd, offset, size);
  const KeepErrno keep_errno;
  if (copied > 0 && is_watched(out_fd))
    note_copy("sendfile", out_fd, offset_before(out_fd, copied), in_fd,
              offset != nullptr ? *offset - copied : offset_before(in_fd, copied), static_cast<size_t>(copied));
  return copied;
}

ssize_t sendfile64(int out_fd, int in_fd, off64_t* offset, size_t size) {
  const Serialized serialized;
  const ssize_t copied = REAL(sendfile64)(out_fd, in_fd, offset, size);
  const KeepErrno keep_errno;
  if (copied > 0 && is_watched(out_fd))
    note_copy("sendfile64", out_fd, offset_before(out_fd, copied), in_fd,
              offset != nullptr ? *offset - copied : offset_before(in_fd, copied), static_cast<size_t>(copied));
  return copied;
}

int ftruncate(int fd, off_t size) {
  const Serialized serialized;
  const int result = REAL(ftruncate)(fd, size);
  const KeepErrno keep_errno;
  if (result == 0 && is_watched(fd)) log_line("truncate ftruncate %d %lld\n", fd, static_cast<long long>(size));
  return result;
}

int ftruncate64(int fd, off64_t size) {
  const Serialized serialized;
  const int result = REAL(ftruncate64)(fd, size);
  const KeepErrno keep_errno;
  if (result == 0 && is_watched(fd)) log_line("truncate ftruncate64 %d %lld\n", fd, static_cast<long long>(size));
  return result;
}

int truncate(const char* path, off_t size) {
  const Serialized serialized;
  const int result = REAL(truncate)(path, size);
  const KeepErrno keep_errno;
  const Place place = place_of(AT_FDCWD, path);
  if (result == 0 && place.where == Where::kEntry)
    log_line("truncate-name truncate %s %lld\n", place.name, static_cast<long long>(size));
  return result;
}

int truncate64(const char* path, off64_t size) {
  const Serialized serialized;
  const int result = REAL(truncate64)(path, size);
  const KeepErrno keep_errno;
  const Place place = place_of(AT_FDCWD, path);
  if (result == 0 && place.where == Where::kEntry)
    log_line("truncate-name truncate64 %s %lld\n", place.name, static_cast<long long>(size));
  return result;
}

int fsync(int fd) {
  const Serialized serialized;
  const int result = REAL(fsync)(fd);
  const KeepErrno keep_errno;
  if (result == 0 && is_watched(fd)) log_line("sync fsync %d\n", fd);
  return result;
}

int fdatasync(int fd) {
  const Serialized serialized;
  const int result = REAL(fdatasync)(fd);
  const KeepErrno keep_errno;
  if (result == 0 && is_watched(fd)) log_line("sync fdatasync %d\n", fd);
  return result;
}

int sync_file_range(int fd, off64_t offset, off64_t size, unsigned int flags) {
  const Serialized serialized;
  const int result = REAL(sync_file_range)(fd, offset, size, flags);
  const KeepErrno keep_errno;
  if (result == 0 && is_watched(fd)) log_line("writeback sync_file_range %d\n", fd);
  return result;
}

void sync() {
  const Serialized serialized;
  REAL(sync)();
  const KeepErrno keep_errno;
  start();
  if (recorder.directory[0] != '\0') log_line("sync-all sync\n");
}

int syncfs(int fd) {
  const Serialized serialized;
  const int result = REAL(syncfs)(fd);
  const KeepErrno keep_errno;
  start();
  if (result == 0 && recorder.directory[0] != '\0') log_line("sync-all syncfs\n");
  return result;
}

int rename(const char* from, const char* to) {
  const Serialized serialized;
  const Place from_place = place_of(AT_FDCWD, from), to_place = place_of(AT_FDCWD, to);
  const int result = REAL(rename)(from, to);
  const KeepErrno keep_errno;
  if (result == 0) note_rename("rename", from_place, to_place, 0);
  return result;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  const Serialized serialized;
  const Place from_place = place_of(from_dir, from), to_place = place_of(to_dir, to);
  const int result = REAL(renameat)(from_dir, from, to_dir, to);
  const KeepErrno keep_errno;
  if (result == 0) note_rename("renameat", from_place, to_place, 0);
  return result;
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  const Serialized serialized;
  const Place from_place = place_of(from_dir, from), to_place = place_of(to_dir, to);
  const int result = REAL(renameat2)(from_dir, from, to_dir, to, flags);
  const KeepErrno keep_errno;
  if (result == 0) note_rename("renameat2", from_place, to_place, flags);
  return result;
}

int link(const char* from, const char* to) {
  const Serialized serialized;
  const int result = REAL(link)(from, to);
  const KeepErrno keep_errno;
  if (result == 0) note_link("link", place_of(AT_FDCWD, from), place_of(AT_FDCWD, to));
  return result;
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  const Serialized serialized;
  const int result = REAL(linkat)(from_dir, from, to_dir, to, flags);
  const KeepErrno keep_errno;
  if (result == 0) note_link("linkat", place_of(from_dir, from), place_of(to_dir, to));
  return result;
}

int unlink(const char* path) {
  const Serialized serialized;
  const int result = REAL(unlink)(path);
  const KeepErrno keep_errno;
  if (result == 0) note_unlink("unlink", place_of(AT_FDCWD, path));
  return result;
}

int unlinkat(int dirfd, const char* path, int flags) {
  const Serialized serialized;
  const int result = REAL(unlinkat)(dirfd, path, flags);
  const KeepErrno keep_errno;
  if (result == 0 && (flags & AT_REMOVEDIR) == 0) note_unlink("unlinkat", place_of(dirfd, path));
  return result;
}

int remove(const char* path) {
  const Serialized serialized;
  const int result = REAL(remove)(path);
  const KeepErrno keep_errno;
  if (result == 0) note_unlink("remove", place_of(AT_FDCWD, path));
  return result;
}

int close(int fd) {
  const Serialized serialized;
  const bool watched = is_watched(fd);
  const int result = REAL(close)(fd);
  const KeepErrno keep_errno;
  if (watched) {
    // Linux frees the descriptor even when close reports an error.
    recorder.watched_fd[fd] = false;
    log_line("close close %d\n", fd);
  }
  return result;
}

int dup(int fd) {
  const Serialized serialized;
  const int new_fd = REAL(dup)(fd);
  const KeepErrno keep_errno;
  note_dup("dup", fd, new_fd);
  return new_fd;
}

int dup2(int fd, int new_fd) {
  const Serialized serialized;
  const int result = REAL(dup2)(fd, new_fd);
  const KeepErrno keep_errno;
  note_dup("dup2", fd, result);
  return result;
}

int dup3(int fd, int new_fd, int flags) {
  const Serialized serialized;
  const int result = REAL(dup3)(fd, new_fd, flags);
  const KeepErrno keep_errno;
  note_dup("dup3", fd, result);
  return result;
}

int fcntl(int fd, int command, ...) {
  const Serialized serialized;
  // Every command takes one argument at most, an int or a pointer, passed on as the C library's own does.
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  const int result = REAL(fcntl)(fd, command, argument);
  const KeepErrno keep_errno;
  if (command == F_DUPFD || command == F_DUPFD_CLOEXEC) note_dup("fcntl", fd, result);
  return result;
}

int fcntl64(int fd, int command, ...) {
  const Serialized serialized;
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  const int result = REAL(fcntl64)(fd, command, argument);
  const KeepErrno keep_errno;
  if (command == F_DUPFD || command == F_DUPFD_CLOEXEC) note_dup("fcntl64", fd, result);
  return result;
}

}  // extern "C"
