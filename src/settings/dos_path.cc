#include "settings/dos_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "app/run_error.h"

namespace {

std::string with_slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

}  // namespace

HostPath host_path_of(std::string_view dos_path) {
  if (dos_path.size() < 2 || dos_path[1] != ':') return {with_slashes(dos_path), 0};
  char letter = dos_path[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return {"", kInvalidDrive};
  const std::string variable = std::string("KAVORN_DRIVE_") + letter;
  const char* root = std::getenv(variable.c_str());
  if (root == nullptr || *root == '\0') return {"", kInvalidDrive};
  std::string base(root);
  std::string rest = with_slashes(dos_path.substr(2));
  if (rest.empty()) return {base, 0};
  if (rest.front() == '/') rest.erase(0, 1);
  if (base.back() != '/') base.push_back('/');
  return {base + rest, 0};
}

int dos_error_for_path(int error, const std::string& host_path, int fallback) {
  if (error == ENOENT) {
    const std::size_t slash = host_path.find_last_of('/');
    if (slash == std::string::npos) return kFileNotFound;
    const std::string parent = slash == 0 ? "/" : host_path.substr(0, slash);
    struct stat st;
    return (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? kFileNotFound : kPathNotFound;
  }
  return dos_error_from_errno(error, fallback);
}
