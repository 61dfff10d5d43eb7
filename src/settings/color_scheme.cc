#include "settings/color_scheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "core/run_error.h"
#include "settings/dos_names.h"

namespace {

constexpr std::string_view kSchemeFile = "KAVORN.CFG";
constexpr int kCtrlZ = 0x1A;
constexpr int kEndOfFile = -1;
constexpr std::size_t kNumberTextLimit = 32;  // bytes of a number's text; the rest stays for the line skip
// Eight numbers with their remarks take far less; the scheme is read no further, whatever the file
// is, and what lies beyond is as if the file ended there.
constexpr std::size_t kLongestSchemeFile = 64 * 1024;

// The sequence of each PC text color, 1 to 15.
constexpr std::string_view kAnsiForColor[16] = {
    "",           "\x1B[0;34m",   "\x1B[0;32m",   "\x1B[0;36m",   "\x1B[0;31m",   "\x1B[0;35m",
    "\x1B[0;33m", "\x1B[0m",      "\x1B[0;1;30m", "\x1B[0;1;34m", "\x1B[0;1;32m", "\x1B[0;1;36m",
    "\x1B[0;1;31m", "\x1B[0;1;35m", "\x1B[0;1;33m", "\x1B[0;1m",
};

// The built-in numbers of slots 1 to 8; slot 8's sequence is the one exception to the table.
constexpr std::int16_t kDefaultNumbers[8] = {11, 14, 9, 10, 12, 10, 14, 15};
constexpr std::string_view kDefaultTextSequence = "\x1B[0;1;37m";

// The scheme file read a block at a time, one byte looked at ahead.
struct SchemeReader {
  Console& console;
  int fd;
  unsigned char buffer[512];
  std::size_t next = 0;
  std::size_t filled = 0;
  std::size_t read_so_far = 0;
  bool ended = false;
  bool bare_line_feed = false;  // a line's skip went past an LF with no CR before it
};

// Closes the file and ends the run with the run-time error stop.
[[noreturn]] void stop_reading(SchemeReader& reader, int dos_error, std::string_view location) {
  close(reader.fd);
  stop_with_runtime_error(reader.console, dos_error, location);
}

// The next byte without taking it, or kEndOfFile; a read failure stops the run.
int peek_byte(SchemeReader& reader) {
  if (reader.next == reader.filled && !reader.ended) {
    ssize_t got;
    const std::size_t room = std::min(sizeof reader.buffer, kLongestSchemeFile - reader.read_so_far);
    do got = room == 0 ? 0 : read(reader.fd, reader.buffer, room);
    while (got < 0 && errno == EINTR);
    if (got < 0)
      stop_reading(reader, dos_error_from_errno(errno, kDiskReadError), "read " + std::string(kSchemeFile));
    reader.next = 0;
    reader.filled = static_cast<std::size_t>(got);
    reader.read_so_far += reader.filled;
    reader.ended = got == 0;
  }
  return reader.next < reader.filled ? reader.buffer[reader.next] : kEndOfFile;
}

// Takes the byte that peek_byte showed.
void take_byte(SchemeReader& reader) { ++reader.next; }

// Reads one color number: blanks and line ends first are passed over; the end of
// the data before any number gives 0; text that is not wholly a number stops the run.
std::int16_t read_color_number(SchemeReader& reader) {
  int c = peek_byte(reader);
  while (c != kEndOfFile && c != kCtrlZ && c <= 0x20) {
    take_byte(reader);
    c = peek_byte(reader);
  }
  if (c == kEndOfFile || c == kCtrlZ) return 0;
  std::string text;
  while (c != kEndOfFile && c > 0x20 && text.size() < kNumberTextLimit) {
    text.push_back(static_cast<char>(c));
    take_byte(reader);
    c = peek_byte(reader);
  }
  std::int32_t value = 0;
  if (!parse_number(text, value)) stop_reading(reader, kInvalidNumericFormat, kSchemeFile);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu));
}

// Passes over the rest of the line: up to and including a CR, and an LF right after it.
// The end of the data stops the skip, and a Ctrl-Z stays where it is.
void skip_rest_of_line(SchemeReader& reader) {
  for (int c = peek_byte(reader); c != kEndOfFile && c != kCtrlZ; c = peek_byte(reader)) {
    take_byte(reader);
    if (c == '\n') reader.bare_line_feed = true;
    if (c == '\r') {
      if (peek_byte(reader) == '\n') take_byte(reader);
      return;
    }
  }
}

// Opens the scheme file for reading, found in any letter case, without waiting on it; -1 when
// it can't be, or is not a regular file (a directory, a FIFO, a device).
int open_scheme_file() {
  return open_regular_file_here(kSchemeFile);
}

// The scheme file's name as it is on disk (it is found in any letter case), for a command to name it.
std::string scheme_file_name_here() {
  const DosPlace place = find_dos_place(kSchemeFile, NameText::kHost, AT_FDCWD);
  return place.found() ? place.on_disk : std::string(kSchemeFile);
}

}  // namespace

std::string_view ansi_for_color(int number) {
  return (number >= 1 && number <= 15) ? kAnsiForColor[number] : std::string_view();
}

ColorScheme default_color_scheme() {
  ColorScheme scheme;
  for (std::size_t i = 0; i < scheme.slots.size(); ++i) {
    scheme.slots[i].number = kDefaultNumbers[i];
    scheme.slots[i].ansi = BoundedText<255>(ansi_for_color(kDefaultNumbers[i]));
  }
  scheme.slots[7].ansi = BoundedText<255>(kDefaultTextSequence);
  return scheme;
}

void load_color_scheme(Console& console, ColorScheme& colors, RunEnding& ending) {
  colors = default_color_scheme();
  const int fd = open_scheme_file();
  if (fd < 0) return;
  SchemeReader reader{console, fd, {}};
  std::size_t numbers_read = 0;
  for (ColorSlot& slot : colors.slots) {
    slot.number = read_color_number(reader);
    if (!reader.bare_line_feed) ++numbers_read;
    skip_rest_of_line(reader);
  }
  // Lines end at CR, as on DOS: a file written with LF line ends, as Linux editors write it, is read
  // that way all the same, but the sysop is told why the colors went and how to mend the file.
  if (reader.bare_line_feed) {
    const std::string name = scheme_file_name_here();
    ending.closing_words += "kavorn: " + name + " has LF line ends, but its lines end at CR, as on DOS: only its first " +
                         (numbers_read == 1 ? std::string("number was") : std::to_string(numbers_read) + " numbers were") +
                         " read. Convert it with: sed -i 's/$/\\r/' " + name + "\n";
  }
  if (close(fd) != 0)
    stop_with_runtime_error(console, dos_error_from_errno(errno, kDiskReadError),
                            "close " + std::string(kSchemeFile));
  for (ColorSlot& slot : colors.slots)
    if (slot.number >= 1 && slot.number <= 15) slot.ansi = BoundedText<255>(ansi_for_color(slot.number));
}
