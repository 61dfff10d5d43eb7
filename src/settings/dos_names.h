// How a DOS name is found on a disk whose names have letter case: one
// component at a time, as spelled, else as the entry that differs only in the
// case of ASCII letters. Every file operation of the program finds its names here.
#pragma once

#include <string>
#include <string_view>

// A descriptor closed on every way out, the run-time error stop included.
struct UniqueFd {
  int fd = -1;
  UniqueFd() = default;
  explicit UniqueFd(int descriptor) : fd(descriptor) {}
  UniqueFd(UniqueFd&& other) noexcept : fd(other.fd) { other.fd = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  // Gives the descriptor up without closing it.
  int release();
};

// How the text of a path is encoded: as the host package stores it, or as the system names files.
enum class NameText { kCp437, kHost };

// Where a DOS path's last name lives: its directory, opened, and that name as on disk.
struct DosPlace {
  UniqueFd directory;    // the directory holding the name
  std::string on_disk;   // the entry found for the name; empty when there is none
  std::string created;   // the name a file made there gets: the last name, its ASCII letters upper-cased
  int dos_error = 0;     // 0 when found; 2 when only the last name is missing; 3, 5, 15 when the directory is
  bool found() const { return dos_error == 0; }
};

// Finds the last name of `dos_path` and opens its directory. `from_fd` is where a relative path
// starts (AT_FDCWD: the current directory); a drive prefix starts from the drive's directory.
// Backslashes separate directories; a directory on the way may be a symbolic link.
DosPlace find_dos_place(std::string_view dos_path, NameText text, int from_fd);

// Opens the directory that the whole of `dos_path` names; dos_error as for find_dos_place.
struct DosDirectory {
  UniqueFd directory;
  int dos_error = 0;
};
DosDirectory open_dos_directory(std::string_view dos_path, NameText text, int from_fd);

// The entry in `directory_fd` that is `name` as spelled, else the first in byte order that
// differs only in ASCII letter case; empty when there is none.
std::string entry_on_disk(int directory_fd, std::string_view name);

// A name in the system's encoding: code page 437 bytes above 0x7F become their UTF-8 characters.
std::string host_name_of(std::string_view name, NameText text);
