#include "core/run_error.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "console/cp437.h"
#include "console/screenless_backend.h"
#include "console/program_end.h"

namespace {

struct ErrnoMapping {
  int error;
  int dos_error;
};

constexpr ErrnoMapping kErrnoToDos[] = {
    {ENOENT, kFileNotFound},   {ENOTDIR, kPathNotFound},   {EACCES, kAccessDenied},
    {EPERM, kAccessDenied},    {EEXIST, kAccessDenied},    {EROFS, kAccessDenied},
    {EISDIR, kAccessDenied},   {ENOSPC, kDiskWriteError},  {EFBIG, kDiskWriteError},
    {EDQUOT, kDiskWriteError}, {EMFILE, kTooManyOpenFiles}, {ENFILE, kTooManyOpenFiles},
    // A name too long for the system is a path DOS could not find either.
    {ENAMETOOLONG, kPathNotFound},
};

}  // namespace

int dos_error_from_errno(int error, int fallback) {
  for (const ErrnoMapping& m : kErrnoToDos)
    if (m.error == error) return m.dos_error;
  return fallback;
}

void stop_with_runtime_error(Console& console, int dos_error, std::string_view location) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", dos_error % 1000);
  std::string message = "Runtime error ";
  message.append(number).append(" at ").append(location).append(".");
  // A run from a file has no screen: the stop is told where a script sees it, the names' bytes
  // shown as the screen shows them (their glyphs), so that none acts on the terminal or ends the line.
  if (dynamic_cast<ScreenlessBackend*>(console.backend) != nullptr) {
    const std::string line = "kavorn: " + utf8_from_cp437(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    throw ProgramEnd{dos_error};
  }
  write_line(console, message);
  console.backend->update(console.screen);
  throw ProgramEnd{dos_error};
}
