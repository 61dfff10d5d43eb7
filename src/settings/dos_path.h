// DOS paths as the host package stores them, reached on this system: a
// backslash separates directories, "X:" is the directory in KAVORN_DRIVE_X.
#pragma once

#include <string>
#include <string_view>

struct HostPath {
  std::string path;    // the path to hand to the system
  int dos_error = 0;   // 15 when it names a drive that can't be selected
};

// The host path of a DOS path; "X:" alone is the drive's directory itself.
HostPath host_path_of(std::string_view dos_path);

// The DOS error for a failed call on host_path: ENOENT is 2 for a missing file,
// 3 when a directory on the way is missing. `fallback` for errno the table lacks.
int dos_error_for_path(int error, const std::string& host_path, int fallback);
