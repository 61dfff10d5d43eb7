// The outside tools the terminal tests drive the program with, and how a missing one is reported.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

// Whether an executable `tool` is in one of PATH's directories.
inline bool tool_on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path == nullptr ? "/usr/bin:/bin" : path);
  for (std::string directory; std::getline(directories, directory, ':');)
    if (access(((directory.empty() ? "." : directory) + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

// The one line that says `tool` is missing and which package has it.
inline std::string tool_not_found(const std::string& tool) {
  // The Debian packages are named as their tools; the table is the place for one that is not.
  struct Tool {
    const char* name;
    const char* package;
  };
  static constexpr Tool kPackages[] = {{"tmux", "tmux"}, {"strace", "strace"}};
  std::string package = tool;
  for (const Tool& known : kPackages)
    if (tool == known.name) package = known.package;
  return tool + " not found: install the package " + package + " (Debian: apt-get install " + package + ")";
}
