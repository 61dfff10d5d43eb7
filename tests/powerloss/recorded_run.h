// A run of a program, keys through a pipe, with the file operation recorder in
// front of the C library, watching one directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "faults/fault_support.h"

// Runs `command` in `directory`, logging its file operations on `watched` into `log`.
PipedOutcome run_recorded(const std::filesystem::path& directory, const std::vector<std::string>& command,
                          const std::string& keys, const std::filesystem::path& watched,
                          const std::filesystem::path& log);
