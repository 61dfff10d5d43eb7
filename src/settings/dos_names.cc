#include "settings/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/run_error.h"
#include "console/cp437.h"
#include "settings/dos_path.h"

namespace {

// DOS letter case is that of the ASCII letters alone.
char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the two names differ at most in the case of ASCII letters.
bool same_but_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
  return true;
}

// The directory a path starts from: a drive's directory, the root, or `from_fd`; the rest of the
// path is left in `rest`.
DosDirectory starting_directory(std::string_view dos_path, int from_fd, std::string_view& rest) {
  const PathStart start = path_start_of(dos_path);
  rest = start.rest;
  if (start.dos_error != 0) return {UniqueFd(), start.dos_error};
  UniqueFd fd(openat(from_fd, start.directory.empty() ? "." : start.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd < 0) return {UniqueFd(), errno == ENOENT ? kPathNotFound : dos_error_from_errno(errno, kPathNotFound)};
  return {std::move(fd), 0};
}

// Goes down one directory component; a symbolic link on the way is followed.
DosDirectory enter(const UniqueFd& at, std::string_view component) {
  if (component.find('\0') != std::string_view::npos) return {UniqueFd(), kPathNotFound};
  const std::string on_disk = entry_on_disk(at.fd, component);
  if (on_disk.empty()) return {UniqueFd(), kPathNotFound};
  UniqueFd fd(openat(at.fd, on_disk.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd < 0)
    return {UniqueFd(), (errno == ENOENT || errno == ENOTDIR) ? kPathNotFound : dos_error_from_errno(errno, kPathNotFound)};
  return {std::move(fd), 0};
}

// Goes down every component of `path` (separators between them; empty ones are passed over).
DosDirectory walk(DosDirectory from, std::string_view path, NameText text) {
  std::size_t i = 0;
  while (from.dos_error == 0 && i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && !is_path_separator(path[j])) ++j;
    if (j > i) from = enter(from.directory, host_name_of(path.substr(i, j - i), text));
    i = j + 1;
  }
  return from;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) close(fd);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd >= 0) close(fd);
}

int UniqueFd::release() {
  const int held = fd;
  fd = -1;
  return held;
}

std::string host_name_of(std::string_view name, NameText text) {
  if (text == NameText::kHost) return std::string(name);
  return host_name_from_cp437(name);
}

std::string entry_on_disk(int directory_fd, std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return "";
  const std::string spelled(name);
  struct stat st;
  if (fstatat(directory_fd, spelled.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return spelled;
  // Any failure but a missing name is left for the operation itself to report.
  if (errno != ENOENT) return errno == ENAMETOOLONG ? "" : spelled;
  const int listing_fd = openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return "";
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    close(listing_fd);
    return "";
  }
  std::string best;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view candidate = entry->d_name;
    if (same_but_case(candidate, name) && (best.empty() || candidate < best)) best = candidate;
  }
  closedir(listing);
  return best;
}

DosPlace find_dos_place(std::string_view dos_path, NameText text, int from_fd) {
  std::string_view rest;
  DosDirectory start = starting_directory(dos_path, from_fd, rest);
  std::size_t last = rest.size();
  while (last > 0 && !is_path_separator(rest[last - 1])) --last;
  DosDirectory directory = walk(std::move(start), rest.substr(0, last), text);
  DosPlace place;
  place.dos_error = directory.dos_error;
  if (directory.dos_error != 0) return place;
  place.directory = std::move(directory.directory);
  const std::string_view name = rest.substr(last);
  // A name holding NUL is no name the system has: the path is not there.
  if (name.find('\0') != std::string_view::npos) {
    place.dos_error = kPathNotFound;
    return place;
  }
  const std::string host = host_name_of(name, text);
  // A name longer than the system allows is a path DOS could not find either.
  if (host.size() > NAME_MAX) {
    place.dos_error = kPathNotFound;
    return place;
  }
  for (const char c : host) place.created.push_back(upper_ascii(c));
  place.on_disk = entry_on_disk(place.directory.fd, host);
  if (place.on_disk.empty()) place.dos_error = kFileNotFound;
  return place;
}

DosDirectory open_dos_directory(std::string_view dos_path, NameText text, int from_fd) {
  std::string_view rest;
  DosDirectory start = starting_directory(dos_path, from_fd, rest);
  return walk(std::move(start), rest, text);
}

int open_regular_file_here(std::string_view name) {
  const DosPlace place = find_dos_place(name, NameText::kHost, AT_FDCWD);
  struct stat st;
  // Looked at before it is opened: opening a device may already do something.
  if (!place.found() || fstatat(place.directory.fd, place.on_disk.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
    return -1;
  UniqueFd fd(openat(place.directory.fd, place.on_disk.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.fd < 0 || fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return fd.release();
}
