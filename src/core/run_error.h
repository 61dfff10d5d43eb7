// The run-time error stop: a file failure the program does not handle ends
// the run with its DOS error number, saying which operation on which file.
#pragma once

#include <string_view>

#include "console/console.h"

// DOS error numbers the program reports.
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidDrive = 15;
inline constexpr int kDiskReadError = 100;
inline constexpr int kDiskWriteError = 101;
inline constexpr int kInvalidNumericFormat = 106;

// The DOS error number for a failed call's errno; `fallback` for one the table does not hold.
int dos_error_from_errno(int error, int fallback);

// Writes "Runtime error NNN at LOCATION." and ends the run with NNN.
[[noreturn]] void stop_with_runtime_error(Console& console, int dos_error, std::string_view location);
