/*
 * Counts the output bytes for a recorded session along two paths that fill the same ByteCount. The
 * program's path appends each screen's output to a string and takes its size. The ncurses path
 * draws the same cells into a terminal whose output is a pipe, then empties the pipe after each
 * refresh. Both add one entry per recorded screen in session order, and per_typing_key relies on
 * this to match a count to its phase by index.
 */
#include "terminal_bytes.h"

#ifndef _XOPEN_SOURCE_EXTENDED
// Must come before curses.h, which otherwise may not declare cchar_t, setcchar and mvadd_wchnstr.
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <fcntl.h>
#include <ncursesw/curses.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "console/cp437.h"
#include "console/renderer.h"

namespace {

// DOS color n (0 to 7) is ANSI color kAnsiOfDos[n].
constexpr std::array<short, 8> kAnsiOfDos = {0, 4, 2, 6, 1, 5, 3, 7};

// The upper eight colors keep the same reordering, shifted by 8: DOS 12 gives 8 + kAnsiOfDos[4] =
// 9.
short terminal_foreground(int dos) {
  return static_cast<short>(dos < 8 ? kAnsiOfDos[dos] : 8 + kAnsiOfDos[dos - 8]);
}
short terminal_background(int dos) { return kAnsiOfDos[dos & 7]; }

// The code point of a UTF-8 glyph.
wchar_t code_point_of(std::string_view utf8) {
  // Expects one complete, well-formed sequence, since the lead byte alone decides how many bytes
  // are read. E2 96 88 gives 0x2000 | 0x580 | 0x08 = U+2588.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  if (b(0) < 0x80) return static_cast<wchar_t>(b(0));
  if (b(0) < 0xE0) return static_cast<wchar_t>(((b(0) & 0x1F) << 6) | (b(1) & 0x3F));
  if (b(0) < 0xF0) return static_cast<wchar_t>(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
  return static_cast<wchar_t>(((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                              (b(3) & 0x3F));
}

// Everything ncurses has written to the pipe so far.
std::size_t drain(int fd) {
  std::size_t total = 0;
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    // The read end is non-blocking, so an empty pipe returns -1 and ends the loop. A blocking read
    // would hang here, as the write end is still open.
    if (n <= 0) return total;
    total += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::size_t ByteCount::total() const {
  std::size_t sum = ending;
  for (std::size_t n : per_screen) sum += n;
  return sum;
}

// Needs the same session the counts were made from. It divides by the number of screens in the
// Typing phase, and gives 0 when there are none.
double ByteCount::per_typing_key(const RecordedSession& session) const {
  std::size_t bytes = 0;
  std::size_t keys = 0;
  for (std::size_t i = 0; i < per_screen.size(); ++i)
    if (session.screens[i].phase == SessionPhase::Typing) {
      bytes += per_screen[i];
      ++keys;
    }
  return keys == 0 ? 0.0 : static_cast<double>(bytes) / static_cast<double>(keys);
}

ByteCount kavorn_bytes(const RecordedSession& session) { return kavorn_bytes(session, xterm_utf8_profile()); }

ByteCount kavorn_bytes(const RecordedSession& session, const TerminalProfile& profile) {
  ByteCount count;
  // One picture serves the whole replay, so the ending is worked out from the state after the last
  // screen.
  TerminalPicture picture;
  picture.profile = &profile;
  std::string out;
  for (const RecordedScreen& recorded : session.screens) {
    out.clear();
    render_screen(picture, recorded.screen, out);
    count.per_screen.push_back(out.size());
  }
  count.ending = restore_sequence(picture).size();
  return count;
}

std::vector<NamedProfile> byte_figure_profiles() {
  struct Kind {
    const char* name;
    const char* term;
    TerminalCharset charset;
    const char* codeset;
  };
  const Kind kinds[] = {{"UTF-8, xterm-256color", "xterm-256color", TerminalCharset::kUtf8, "UTF-8"},
                        {"cp437, ansi (8 colors)", "ansi", TerminalCharset::kCp437, "CP437"},
                        {"LANG=C, vt100", "vt100", TerminalCharset::kAscii, "ANSI_X3.4-1968"},
                        {"UTF-8, dumb", "dumb", TerminalCharset::kUtf8, "UTF-8"}};
  std::vector<NamedProfile> out;
  for (const Kind& kind : kinds) {
    TerminalCapabilities can;
    bool paste = true;
    // A terminal without capabilities is left out, so the result can hold fewer entries than
    // kinds.
    if (!terminfo_capabilities(kind.term, can, paste)) continue;
    out.push_back({kind.name, make_terminal_profile(kind.charset, kind.codeset, can, paste)});
  }
  return out;
}

ByteCount ncurses_bytes(const RecordedSession& session, NcursesColors colors) {
  // ncurses takes its character encoding from the locale, so this has to precede newterm.
  std::setlocale(LC_ALL, "C.UTF-8");
  setenv("TERM", "xterm-256color", 1);
  // A pipe has no window size to ask for, so the environment supplies it.
  setenv("LINES", std::to_string(kScreenRows).c_str(), 1);
  setenv("COLUMNS", std::to_string(kScreenColumns).c_str(), 1);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  // The same thread writes and reads, so a refresh larger than the pipe's capacity would have no
  // reader to make room.
  fcntl(pipe_fds[0], F_SETPIPE_SZ, 1 << 20);
  FILE* out = fdopen(pipe_fds[1], "w");
  FILE* in = std::fopen("/dev/null", "r");
  SCREEN* terminal = newterm("xterm-256color", out, in);
  if (terminal == nullptr) throw std::runtime_error("newterm xterm-256color");
  set_term(terminal);
  start_color();
  const bool defaults = colors == NcursesColors::Defaults && use_default_colors() == OK;
  nonl();
  intrflush(stdscr, FALSE);

  // One color pair for each foreground and background the screens use.
  // With the terminal's own colors, light gray on black is pair 0, which needs no init_pair.
  std::map<std::pair<int, int>, short> pairs;
  if (defaults) pairs.emplace(std::pair<int, int>{7, 0}, 0);
  for (const RecordedScreen& recorded : session.screens)
    for (const Cell& cell : recorded.screen.cells) {
      const std::pair<int, int> used{foreground_of(cell.attribute), background_of(cell.attribute)};
      if (pairs.contains(used)) continue;
      // Numbering starts at 1 either way: 0 + 1 with an empty map, or 1 + 0 when pair 0 is already
      // entered.
      const auto pair = static_cast<short>(pairs.size() + (defaults ? 0 : 1));
      short foreground = terminal_foreground(used.first), background = terminal_background(used.second);
      if (defaults && used.first == 7) foreground = -1;
      if (defaults && used.second == 0) background = -1;
      init_pair(pair, foreground, background);
      pairs.emplace(used, pair);
    }

  ByteCount count;
  drain(pipe_fds[0]);  // nothing goes out before the first refresh; drained to be sure
  std::array<cchar_t, kScreenColumns> row_cells;
  for (const RecordedScreen& recorded : session.screens) {
    const Screen& screen = recorded.screen;
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const Cell& cell = screen.at(column, row);
        const wchar_t glyph[2] = {code_point_of(kCp437Glyphs[cell.glyph]), L'\0'};
        const short pair = pairs.at({foreground_of(cell.attribute), background_of(cell.attribute)});
        setcchar(&row_cells[column - 1], glyph, blinks(cell.attribute) ? A_BLINK : A_NORMAL, pair, nullptr);
      }
      // This call does not advance the cursor, hence the explicit move after the rows.
      mvadd_wchnstr(row - 1, 0, row_cells.data(), kScreenColumns);
    }
    move(screen.cursor_row - 1, screen.cursor_column - 1);
    curs_set(screen.cursor_shown ? 1 : 0);
    refresh();
    // Bytes left in the stream's buffer would be counted for a later screen.
    std::fflush(out);
    count.per_screen.push_back(drain(pipe_fds[0]));
  }
  endwin();
  std::fflush(out);
  count.ending = drain(pipe_fds[0]);
  delscreen(terminal);
  // Also closes the pipe's write end, which the stream owns since fdopen.
  std::fclose(out);
  std::fclose(in);
  close(pipe_fds[0]);
  return count;
}
