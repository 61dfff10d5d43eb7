// The Unix ways in, beside the DOS command line: --help, --version, a run from
// a file (--from) and the correction of the newest newsletter (--correct).
// Only a first parameter that begins with "-" is an option.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/run.h"

inline constexpr int kUsageErrorStatus = 2;  // an unknown option, bad input or a bulletin that can't be corrected

// Acts on an option that needs no terminal (everything but --correct) and returns its exit
// status; nothing for a command line that starts a run on the terminal.
std::optional<int> run_terminal_free_option(const std::vector<std::string>& parameters);

// Prepares a run for its command line: --correct and its base name taken apart.
void take_command_line(Run& run, const std::vector<std::string>& parameters);
