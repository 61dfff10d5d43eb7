#include "node/node_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/cp437.h"

namespace {

// Writes all of `size` bytes to `fd`; false with errno set when it can't.
bool write_all(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The permissions a new file gets under the process's umask.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

std::string failure(const std::string& what, const std::string& path, int error) {
  return "can't " + what + " " + path + ": " + std::strerror(error);
}

// Makes the entries of the directory holding `path` durable; 0 or the errno of the failure.
int sync_directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) ? errno : 0;
  close(fd);
  return error;
}

// Writes the record into a file that must not exist yet.
std::string write_new_file(const std::string& path, const std::array<unsigned char, kNodeRecordSize>& record) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) return path + " already exists; give --force to replace it";
  if (fd < 0) return failure("create", path, errno);
  const bool written = write_all(fd, record.data(), record.size()) && fsync(fd) == 0;
  const int error = errno;
  if (close(fd) != 0 || !written) {
    const int reported = written ? errno : error;
    unlink(path.c_str());
    return failure("write", path, reported);
  }
  if (const int synced = sync_directory_of(path); synced != 0) return failure("sync the directory of", path, synced);
  return "";
}

// Writes the record beside `path` and renames it over the old file, which keeps its permissions.
std::string replace_file(const std::string& path, const std::array<unsigned char, kNodeRecordSize>& record) {
  // Named so that kavorn --repair knows a stray one left by a cut for its own, and no other file.
  std::string temporary = path + ".kavorn-node-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return failure("create a file beside", path, errno);
  struct stat old_file;
  const mode_t mode = stat(path.c_str(), &old_file) == 0 ? (old_file.st_mode & 07777) : new_file_mode();
  bool written = fchmod(fd, mode) == 0 && write_all(fd, record.data(), record.size()) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    unlink(temporary.c_str());
    return failure("write", path, error);
  }
  // The switch made durable: after a power cut the node file is the old one or the new one, whole.
  if (const int synced = sync_directory_of(path); synced != 0) return failure("sync the directory of", path, synced);
  return "";
}

}  // namespace

std::string stored_directory_text(std::string_view directory) {
  std::string text(directory);
  for (char& c : text)
    if (c == '/') c = '\\';
  if (!text.empty() && text.back() != '\\') text.push_back('\\');
  return text;
}

std::optional<std::string> cp437_directory_text(std::string_view utf8) {
  std::string text = cp437_from_utf8(utf8);
  // kavorn names the directory on disk with the same table: the text must come back unchanged.
  if (host_name_from_cp437(text) != utf8) return std::nullopt;
  return text;
}

std::array<unsigned char, kNodeRecordSize> node_record_of(std::string_view directory_text) {
  std::array<unsigned char, kNodeRecordSize> record{};
  record[kNodeDirectoryOffset] = static_cast<unsigned char>(directory_text.size());
  std::memcpy(record.data() + kNodeDirectoryOffset + 1, directory_text.data(), directory_text.size());
  return record;
}

std::string write_node_file(const std::string& path, const std::array<unsigned char, kNodeRecordSize>& record,
                            bool replace) {
  return replace ? replace_file(path, record) : write_new_file(path, record);
}
