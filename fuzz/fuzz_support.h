// What the fuzz targets share: the failure report, a scratch directory, the
// process's open descriptors and current directory, and reference models of
// the console's writing rules, its line input, its number reading and the color
// scheme file's reading, written from the rules as the sysop sees them and apart
// from the program's own code.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/program_end.h"
#include "console/screen.h"

// Reports a broken rule and aborts, so libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(condition, ...)                                            \
  do {                                                                        \
    if (!(condition)) {                                                       \
      std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, \
                   #condition);                                               \
      std::fprintf(stderr, __VA_ARGS__);                                      \
      std::fprintf(stderr, "\n");                                             \
      std::abort();                                                           \
    }                                                                         \
  } while (0)

// A fresh directory for one fuzzing process, in memory where the system offers it.
inline std::filesystem::path make_scratch_directory(const char* name) {
  std::error_code ignored;
  std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ignored)
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  std::string pattern = (base / (std::string("kavorn-fuzz-") + name + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern;
}

// Runs one step of the program; the exit status it ended with, or -1 when it returned.
template <typename Step>
int status_of(Step step) {
  try {
    step();
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return -1;
}

// How many descriptors the process holds open.
inline int open_descriptor_count() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;  // the same listing overhead every time, so counts compare
}

inline std::string current_directory() {
  std::error_code error;
  return std::filesystem::current_path(error).string();
}

// Writes bytes into a screen by the console's rules: 7 sounds (nothing shown),
// 8 back a column but not past column 1, 13 to column 1, 10 down a row, any
// other byte its glyph; wrap after column 80, scroll after row 25.
inline void model_write(Screen& s, std::string_view text) {
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    bool down = false;
    if (c == 7) continue;
    if (c == 8) {
      s.cursor_column = s.cursor_column > 1 ? s.cursor_column - 1 : 1;
      continue;
    }
    if (c == 13) {
      s.cursor_column = 1;
      continue;
    }
    if (c == 10) {
      down = true;
    } else {
      s.cells[static_cast<std::size_t>((s.cursor_row - 1) * kScreenColumns + s.cursor_column - 1)] = Cell{c, s.attribute};
      if (s.cursor_column == kScreenColumns) {
        s.cursor_column = 1;
        down = true;
      } else {
        ++s.cursor_column;
      }
    }
    if (!down) continue;
    if (s.cursor_row < kScreenRows) {
      ++s.cursor_row;
      continue;
    }
    for (std::size_t i = 0; i + kScreenColumns < s.cells.size(); ++i) s.cells[i] = s.cells[i + kScreenColumns];
    for (std::size_t i = s.cells.size() - kScreenColumns; i < s.cells.size(); ++i) s.cells[i] = Cell{' ', s.attribute};
  }
}

// Where two screens first differ, for the failure report; empty when they are the same.
inline std::string screen_difference(const Screen& got, const Screen& want) {
  char text[160];
  if (got.cursor_column != want.cursor_column || got.cursor_row != want.cursor_row) {
    std::snprintf(text, sizeof text, "cursor at (%d,%d), expected (%d,%d)", got.cursor_column, got.cursor_row,
                  want.cursor_column, want.cursor_row);
    return text;
  }
  for (std::size_t i = 0; i < got.cells.size(); ++i) {
    if (got.cells[i] == want.cells[i]) continue;
    std::snprintf(text, sizeof text, "cell (%zu,%zu) holds 0x%02X/0x%02X, expected 0x%02X/0x%02X", i % 80 + 1,
                  i / 80 + 1, got.cells[i].glyph, got.cells[i].attribute, want.cells[i].glyph,
                  want.cells[i].attribute);
    return text;
  }
  return "";
}

// The whole screen's glyphs as one text, row after row.
inline std::string screen_glyphs(const Screen& s) {
  std::string out;
  for (const Cell& cell : s.cells) out.push_back(static_cast<char>(cell.glyph));
  return out;
}

// A typed line as the console's line input gives it, and what it echoes.
struct ReferenceLine {
  std::string text;  // the line the caller gets
  std::string echo;  // the bytes written while it was typed, the closing CR LF included
  bool ended = false;  // Enter came; false when the keys ran out first
};

inline constexpr std::size_t kReferenceLineLimit = 126;

// Takes keys for one line: Backspace or Ctrl-S removes the last character, ESC or
// Ctrl-A all of them (each rubbed out as back, blank, back); Ctrl-D brings back
// the previous line's next character, Ctrl-F all the rest of it; other control
// keys and extended keys (0 and the code after it) do nothing; a character that
// arrived as text is a character whatever its code; a paste is typed like keys;
// at most 126 characters; Enter ends the line. When the keys run out first, the line is
// not ended and holds what was typed so far.
inline ReferenceLine reference_read_line(std::deque<int>& keys, std::string& previous) {
  ReferenceLine line;
  auto take = [&](int& key) {
    if (keys.empty()) return false;
    key = keys.front();
    keys.pop_front();
    return true;
  };
  auto add = [&](char c) {
    line.text.push_back(c);
    line.echo.push_back(c);
  };
  auto rub_out = [&] {
    line.text.pop_back();
    line.echo += "\b \b";
  };
  for (int key = 0;;) {
    if (!take(key)) return line;
    key &= ~kPastedKey;
    if (key & kTextKey) {
      if (line.text.size() < kReferenceLineLimit) add(static_cast<char>(key & 0xFF));
    } else if (key == 0) {
      if (!take(key)) return line;
    } else if (key == 13) {
      line.echo += "\r\n";
      line.ended = true;
      previous = line.text;
      return line;
    } else if (key == 8 || key == 19) {
      if (!line.text.empty()) rub_out();
    } else if (key == 27 || key == 1) {
      while (!line.text.empty()) rub_out();
    } else if (key == 4 || key == 6) {
      do {
        if (line.text.size() >= previous.size() || line.text.size() >= kReferenceLineLimit) break;
        add(previous[line.text.size()]);
      } while (key == 6);
    } else if (key >= 32 && line.text.size() < kReferenceLineLimit) {
      add(static_cast<char>(key));
    }
  }
}

// A whole DOS number: an optional sign, then decimal digits within the 32-bit
// signed range, or "$" and hexadecimal digits within 32 bits (negated modulo 2^32
// after a minus). Checked character by character, converted with the C library.
inline std::optional<std::int32_t> reference_number(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  const std::string digits(text.substr(i));
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    const int u = static_cast<unsigned char>(c);
    if (hex ? !std::isxdigit(u) : !std::isdigit(u)) return std::nullopt;
  }
  errno = 0;
  const unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (errno == ERANGE) return std::nullopt;
  if (hex) {
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    const std::uint32_t bits = static_cast<std::uint32_t>(negative ? (0x100000000ull - magnitude) : magnitude);
    return static_cast<std::int32_t>(bits);
  }
  if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude));
}

// The sequences of the color table, 1 to 15, and of the eight slots without a file.
inline const std::string kColorTable[16] = {
    "",           "\x1B[0;34m",   "\x1B[0;32m",   "\x1B[0;36m",   "\x1B[0;31m",   "\x1B[0;35m",
    "\x1B[0;33m", "\x1B[0m",      "\x1B[0;1;30m", "\x1B[0;1;34m", "\x1B[0;1;32m", "\x1B[0;1;36m",
    "\x1B[0;1;31m", "\x1B[0;1;35m", "\x1B[0;1;33m", "\x1B[0;1m"};
inline const std::string kDefaultSlotSequences[8] = {"\x1B[0;1;36m", "\x1B[0;1;33m", "\x1B[0;1;34m",
                                                     "\x1B[0;1;32m", "\x1B[0;1;31m", "\x1B[0;1;32m",
                                                     "\x1B[0;1;33m", "\x1B[0;1;37m"};

// The eight numbers by the file's reading rules; false when one is malformed.
// Only the first 64 KiB of the file are read.
inline bool reference_scheme(std::string_view file, std::int16_t (&numbers)[8]) {
  file = file.substr(0, 64 * 1024);
  const std::size_t data_end = std::min(file.find('\x1A'), file.size());  // Ctrl-Z ends the data for good
  std::size_t at = 0;
  for (std::int16_t& number : numbers) {
    while (at < data_end && static_cast<unsigned char>(file[at]) <= 0x20) ++at;
    number = 0;
    if (at < data_end) {
      std::size_t end = at;
      while (end < data_end && end - at < 32 && static_cast<unsigned char>(file[end]) > 0x20) ++end;
      const std::optional<std::int32_t> value = reference_number(file.substr(at, end - at));
      if (!value) return false;
      number = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(*value) & 0xFFFF));
      at = end;
    }
    // The rest of the line: through the next CR, and an LF right after it.
    const std::size_t cr = file.find('\r', at);
    if (cr == std::string_view::npos || cr >= data_end) {
      at = data_end;
    } else {
      at = cr + 1;
      if (at < data_end && file[at] == '\n') ++at;
    }
  }
  return true;
}
