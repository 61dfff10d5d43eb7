/*
 * Turns a drop file into a DropFile, returning an empty optional on success or one line of fault
 * text. A path is first resolved to a file, its text is read up to a size limit and split into
 * lines, and the name or line count picks one of two parsers. Both parsers check that the lines
 * they need exist before reading them by 1-based number through a shared Reading, which also words
 * their faults. After a fault the DropFile may be reset or partly filled, so callers should use it
 * only on success.
 */
#include "door/drop_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "settings/dos_names.h"

namespace {

constexpr std::size_t kLongestDropFile = 64 * 1024;  // far beyond 52 lines of names and numbers
constexpr long kLongestTime = 7L * 24 * 3600;         // a week: more is no limit a BBS means

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The file's lines, each without its CR LF or LF.
std::vector<std::string> lines_of(std::string_view text) {
  // Blank lines are kept, since the parsers find fields by line number. A final LF adds no extra
  // line: "A\r\n\r\nB\n" gives "A", "" and "B", and empty text gives none.
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A whole decimal number between 0 and `largest`, blanks around it aside.
bool number_of(std::string_view text, long largest, long& value) {
  text = trimmed(text);
  // Eighteen digits stay below the limit of a 64-bit long, so the sum below cannot overflow before
  // it is compared with `largest`. Signs are refused as non-digits.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= largest;
}

// Holds references only, so the path and the lines must outlive it. Call at() only for a line that
// has() confirms, as it does no range check.
struct Reading {
  const std::string& path;
  const std::vector<std::string>& lines;
  std::string fault(int line, const std::string& what) const {
    return "kavorn: " + path + ":" + std::to_string(line) + ": " + what;
  }
  bool has(int line) const { return static_cast<int>(lines.size()) >= line; }
  std::string_view at(int line) const { return lines[static_cast<std::size_t>(line - 1)]; }
};

// The first of the lines (1-based, in order) the file lacks, else 0.
int first_missing(const Reading& r, int last_needed) { return r.has(last_needed) ? 0 : static_cast<int>(r.lines.size()) + 1; }

std::optional<std::string> read_door32(const Reading& r, DropFile& drop) {
  if (const int missing = first_missing(r, 10)) return r.fault(missing, "the line is missing");
  long comm = 0, handle = 0, minutes = 0, emulation = 0;
  if (!number_of(r.at(1), 2, comm)) return r.fault(1, "the comm type is not 0, 1 or 2");
  if (!number_of(r.at(2), INT_MAX, handle)) return r.fault(2, "the comm handle is not a number");
  if (!number_of(r.at(9), kLongestTime / 60, minutes)) return r.fault(9, "the minutes left are not a number");
  if (!number_of(r.at(10), 4, emulation)) return r.fault(10, "the emulation is not 0 to 4");
  drop.door32 = true;
  drop.comm_type = static_cast<int>(comm);
  drop.real_name = std::string(trimmed(r.at(6)));
  drop.handle = std::string(trimmed(r.at(7)));
  drop.seconds_left = minutes * 60;
  drop.ansi = emulation != 0;
  if (comm == 2) {
    // The caller's socket, open in this process.
    struct stat info {};
    // F_GETFD fails when the number is not an open descriptor, and S_ISSOCK turns away an open
    // file or terminal that happens to have that number.
    if (fcntl(static_cast<int>(handle), F_GETFD) == -1 || fstat(static_cast<int>(handle), &info) != 0 ||
        !S_ISSOCK(info.st_mode))
      return r.fault(2, "the connection " + std::to_string(handle) + " is not an open socket");
    drop.socket = static_cast<int>(handle);
  }
  return std::nullopt;
}

std::optional<std::string> read_door_sys(const Reading& r, DropFile& drop) {
  if (const int missing = first_missing(r, 21)) return r.fault(missing, "the line is missing");
  long seconds = 0, minutes = 0, page = 0;
  // The seconds left where given, else the minutes.
  if (!trimmed(r.at(18)).empty()) {
    if (!number_of(r.at(18), kLongestTime, seconds)) return r.fault(18, "the seconds left are not a number");
  } else {
    if (!number_of(r.at(19), kLongestTime / 60, minutes)) return r.fault(19, "the minutes left are not a number");
    seconds = minutes * 60;
  }
  const std::string graphics = upper_ascii(trimmed(r.at(20)));
  if (graphics != "GR" && graphics != "NG" && graphics != "7E" && graphics != "RIP")
    return r.fault(20, "the graphics are not GR, NG, 7E or RIP");
  if (!number_of(r.at(21), 999, page)) return r.fault(21, "the page length is not a number");
  drop.door32 = false;
  drop.comm_type = 0;
  drop.real_name = std::string(trimmed(r.at(10)));
  drop.handle = r.has(36) ? std::string(trimmed(r.at(36))) : std::string();
  drop.seconds_left = seconds;
  // NG and 7E are accepted but leave ANSI off.
  drop.ansi = graphics == "GR" || graphics == "RIP";
  drop.page_length = static_cast<int>(page);
  return std::nullopt;
}

// The whole text of the file at `path` (a regular file, read without waiting on it).
std::optional<std::string> read_text(const std::string& path, std::string& text) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the file type
  // can be checked. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.fd < 0) return "kavorn: " + path + ": " + std::strerror(errno);
  struct stat info {};
  // The type is taken from the open descriptor, so it describes the very file that is read.
  if (fstat(fd.fd, &info) != 0) return "kavorn: " + path + ": " + std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "kavorn: " + path + ": not a drop file (DOOR32.SYS or DOOR.SYS)";
  char block[4096];
  for (;;) {
    const ssize_t n = read(fd.fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "kavorn: " + path + ": " + std::strerror(errno);
    if (n == 0) return std::nullopt;
    text.append(block, static_cast<std::size_t>(n));
    // Tested after each block, so an endlessly growing file stops the loop at most one block past
    // the limit.
    if (text.size() > kLongestDropFile) return "kavorn: " + path + ": too long for a drop file";
  }
}

}  // namespace

std::optional<std::string> read_drop_file_text(const std::string& path, const std::string& text, DropFile& drop) {
  const std::vector<std::string> lines = lines_of(text);
  const Reading r{path, lines};
  // Clears what an earlier read left, such as a socket number, as the parsers do not set every
  // field.
  drop = DropFile{};
  drop.path = path;
  const std::size_t slash = path.rfind('/');
  const std::string name = upper_ascii(slash == std::string::npos ? path : path.substr(slash + 1));
  // A known name decides whatever the length; under another name, 19 lines mean DOOR32.SYS and 20
  // mean DOOR.SYS.
  const bool door32 = name == "DOOR32.SYS" || (name != "DOOR.SYS" && lines.size() < 20);
  return door32 ? read_door32(r, drop) : read_door_sys(r, drop);
}

std::optional<std::string> read_drop_file(const std::string& argument, DropFile& drop) {
  std::string path = argument;
  struct stat info {};
  // A failed stat is not reported here: the path goes on to read_text, whose open gives the error.
  if (stat(argument.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    UniqueFd directory(open(argument.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.fd < 0) return "kavorn: " + argument + ": " + std::strerror(errno);
    std::string found = entry_on_disk(directory.fd, "DOOR32.SYS");
    if (found.empty()) found = entry_on_disk(directory.fd, "DOOR.SYS");
    if (found.empty()) return "kavorn: " + argument + ": no DOOR32.SYS or DOOR.SYS in this directory";
    // The argument has at least one character here, because stat fails on an empty path, so back()
    // is valid.
    path = argument + (argument.back() == '/' ? "" : "/") + found;
  }
  std::string text;
  if (std::optional<std::string> fault = read_text(path, text)) return fault;
  return read_drop_file_text(path, text, drop);
}
