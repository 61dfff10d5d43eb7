// DOS paths as the host package stores them, reached on this system: a
// backslash separates directories, "X:" is the directory in KAVORN_DRIVE_X.
#pragma once

#include <string>
#include <string_view>

// Where a DOS path starts on this system, and the rest of it below that start.
struct PathStart {
  std::string directory;  // the drive's host directory, "/" for a path from the root, "" for a relative path
  std::string_view rest;  // the components that follow, separators between them
  int dos_error = 0;      // 15 when the path names a drive that can't be selected
};

// The start of a DOS path: "X:" names the drive's directory (a path after it, with or without a
// leading backslash, lies below it), a leading separator the root.
PathStart path_start_of(std::string_view dos_path);

// True for the characters that separate the components of a DOS path.
inline bool is_path_separator(char c) { return c == '\\' || c == '/'; }
