/*
 * Turns a DOS path into a host starting directory plus the remainder, which stays a view into the
 * caller's characters, so those must outlive the result.
 */
#include "settings/dos_path.h"

#include <cstdlib>

#include "core/run_error.h"

PathStart path_start_of(std::string_view dos_path) {
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    char letter = dos_path[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    const char* root = nullptr;
    if (letter >= 'A' && letter <= 'Z') root = std::getenv((std::string("KAVORN_DRIVE_") + letter).c_str());
    if (root == nullptr || *root == '\0') return {"", {}, kInvalidDrive};
    // "q:\BBS" gives rest "\BBS".
    return {root, dos_path.substr(2), 0};
  }
  if (!dos_path.empty() && is_path_separator(dos_path[0])) return {"/", dos_path, 0};
  return {"", dos_path, 0};
}
