#include "bulletin/show.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bulletin/bulletin_layout.h"
#include "console/program_end.h"
#include "console/renderer.h"
#include "console/screenless_backend.h"
#include "core/run.h"
#include "settings/dos_names.h"
#include "settings/node_record.h"

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kEndOfData = 0x1A;
constexpr unsigned char kCarriageReturn = '\r';
constexpr unsigned char kLineFeed = '\n';
constexpr unsigned char kClosing = 0x10;
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr int kFailureStatus = 1;
constexpr int kBreakStatus = 255;
constexpr const char* kDefaultBaseName = "ZAZOVURO";
// The ANSI color index of each of the PC's colors 0 to 7 is also the PC color of each ANSI index.
constexpr int kPcColorOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The break signals, held while the bulletin goes out and looked at between its blocks, so that a
// sysop's Ctrl-C ends the showing with the terminal's colors given back.
constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// One glyph through the terminal's profile, in the colors the bulletin has reached.
void show_glyph(BulletinView& view, unsigned char glyph, std::string& out) {
  if (view.color && view.sent != view.attribute) {
    out += sgr_for(view.sent, view.attribute, *view.profile);
    view.sent = view.attribute;
  }
  out += view.profile->glyphs[glyph].view();
  view.line_touched = true;
  view.line_shown = true;
}

// Bytes held as a possible opening that turned out to be text after all.
void let_opening_go(BulletinView& view, std::string& out) {
  const int held = view.opening_held;
  view.opening_held = 0;
  for (int i = 0; i < held; ++i) show_glyph(view, static_cast<unsigned char>(kBulletinOpening[i]), out);
}

// A 0x10 held on a line of no glyph is the closing byte when the line or the text ends there;
// any other byte after it makes it a glyph.
void settle_closing(BulletinView& view, bool line_ends, std::string& out) {
  if (!view.closing_held) return;
  view.closing_held = false;
  if (line_ends) {
    view.line_dropped = true;
  } else {
    show_glyph(view, kClosing, out);
  }
}

// The SGR parameters of the color bulletin, as ANSI-BBS terminals take them, on the PC attribute.
void apply_sgr(BulletinView& view) {
  int foreground = foreground_of(view.attribute) & 7;
  bool bright = foreground_of(view.attribute) >= 8;
  int background = background_of(view.attribute);
  bool blink = blinks(view.attribute);
  std::size_t at = 0;
  do {
    const std::size_t end = std::min(view.parameters.find(';', at), view.parameters.size());
    int code = 0;
    for (std::size_t i = at; i < end && code < 1000; ++i)
      code = view.parameters[i] >= '0' && view.parameters[i] <= '9' ? code * 10 + (view.parameters[i] - '0') : 1000;
    if (code == 0) {
      foreground = 7, bright = false, background = 0, blink = false;
    } else if (code == 1) {
      bright = true;
    } else if (code == 5) {
      blink = true;
    } else if (code == 22) {
      bright = false;
    } else if (code == 25) {
      blink = false;
    } else if (code >= 30 && code <= 37) {
      foreground = kPcColorOfAnsi[code - 30];
    } else if (code == 39) {
      foreground = 7;
    } else if (code >= 40 && code <= 47) {
      background = kPcColorOfAnsi[code - 40];
    } else if (code == 49) {
      background = 0;
    }
    at = end + 1;
  } while (at <= view.parameters.size());
  view.attribute = static_cast<Attribute>((bright ? 8 : 0) | foreground | (background << 4) | (blink ? 0x80 : 0));
}

// One byte inside an escape sequence of the color bulletin; false when the byte is not part of it
// and must be taken as a byte of its own.
bool take_sequence_byte(BulletinView& view, unsigned char byte) {
  if (view.escape == 1) {
    if (byte == '[') {
      view.escape = 2;
      view.parameters.clear();
      view.parameters_too_long = false;
      return true;
    }
    view.escape = 0;
    // ESC and a letter or one of @[\]^_`{|}~ is a sequence of two bytes: dropped.
    return byte >= 0x40 && byte <= 0x7E;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    view.escape = 0;
    if (byte == 'm' && !view.parameters_too_long) apply_sgr(view);
    return true;
  }
  if (byte >= 0x20 && byte <= 0x3F) {
    if (view.parameters.size() < kParameterLimit) {
      view.parameters.push_back(static_cast<char>(byte));
    } else {
      view.parameters_too_long = true;
    }
    return true;
  }
  // A control byte cuts the sequence short: it is dropped, and the byte taken as itself.
  view.escape = 0;
  return false;
}

void end_line(BulletinView& view, std::string& out) {
  if (view.opening_held == static_cast<int>(kBulletinOpening.size()) && !view.line_touched) {
    view.opening_held = 0;
    view.line_dropped = true;
  }
  let_opening_go(view, out);
  settle_closing(view, true, out);
  // A line that held nothing but the opening or the closing bytes (and colors) is not a line on the
  // caller's screen: the newsletter after it starts right below the one before.
  if (!(view.line_dropped && !view.line_shown)) out += view.line_end;
  view.line_touched = view.line_shown = view.line_dropped = false;
}

void show_byte(BulletinView& view, unsigned char byte, std::string& out) {
  const bool after_carriage_return = view.after_carriage_return;
  view.after_carriage_return = false;
  if (view.escape != 0) {
    const bool lone_escape = view.escape == 1;
    if (take_sequence_byte(view, byte)) return;
    // An ESC that starts no sequence is a byte of text like any control byte.
    if (lone_escape) show_glyph(view, kEscape, out);
  }
  if (byte == kCarriageReturn) {
    end_line(view, out);
    view.after_carriage_return = true;
    return;
  }
  if (byte == kLineFeed && after_carriage_return) return;
  // The opening bytes count only at the start of a line that has nothing else.
  if (!view.line_touched && view.opening_held < static_cast<int>(kBulletinOpening.size()) &&
      byte == static_cast<unsigned char>(kBulletinOpening[view.opening_held])) {
    ++view.opening_held;
    return;
  }
  let_opening_go(view, out);
  settle_closing(view, false, out);
  if (byte == kEscape && view.color) {
    view.escape = 1;
    view.line_touched = true;
    return;
  }
  if (byte == kClosing && !view.line_shown) {
    view.closing_held = true;
    view.line_touched = true;
    return;
  }
  show_glyph(view, byte, out);
}

// Writes all of `bytes` to standard output; false when it can't be written.
bool write_out(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool break_pending() {
  sigset_t pending;
  sigpending(&pending);
  for (int s : kBreakSignals)
    if (sigismember(&pending, s)) return true;
  return false;
}

int say(const std::string& text, int status) {
  std::fputs(text.c_str(), stderr);
  return status;
}

// Sends the bulletin open in `fd` through `view`; its exit status.
int show_file(int fd, const std::string& name, BulletinView& view) {
  std::string block(kBlockSize, '\0');
  std::string out;
  out.reserve(kBlockSize * 2);
  for (;;) {
    if (break_pending()) {
      out.clear();
      finish_showing(view, out);
      write_out(out);
      return kBreakStatus;
    }
    const ssize_t n = read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      out.clear();
      finish_showing(view, out);
      write_out(out);
      return say("kavorn: " + name + ": " + std::strerror(error) + "\n", kFailureStatus);
    }
    out.clear();
    if (n == 0 || view.ended) {
      finish_showing(view, out);
      return write_out(out) ? 0 : kFailureStatus;
    }
    show_block(view, std::string_view(block.data(), static_cast<std::size_t>(n)), out);
    if (!write_out(out)) return kFailureStatus;
  }
}

}  // namespace

BulletinView bulletin_view(const TerminalProfile& profile, bool color, bool to_terminal) {
  BulletinView view;
  view.profile = &profile;
  view.color = color;
  view.line_end = to_terminal ? "\r\n" : "\n";
  return view;
}

void show_block(BulletinView& view, std::string_view block, std::string& out) {
  for (const char c : block) {
    if (view.ended) return;
    const auto byte = static_cast<unsigned char>(c);
    if (byte == kEndOfData) {
      view.ended = true;
      return;
    }
    show_byte(view, byte, out);
  }
}

void finish_showing(BulletinView& view, std::string& out) {
  view.escape = 0;
  let_opening_go(view, out);
  settle_closing(view, true, out);
  if (view.sent >= 0 && view.profile->can.colors != 0) out += "\x1b[0m";
  view.sent = -1;
}

int show_bulletin(const std::vector<std::string>& base_name) {
  ScreenlessBackend backend;
  Run run;
  run.console.backend = &backend;
  run.setup.screenless = true;
  run.setup.bulletin_base_name =
      BoundedText<255>(base_name.empty() ? std::string(kDefaultBaseName) : cp437_from_locale_text(base_name[0]));
  try {
    read_host_node_data(run.console, run.setup);
  } catch (const ProgramEnd& end) {
    // A run-time error has been said on standard error; the node file's absence has not.
    if (end.status != 0) return end.status;
    return say("kavorn: SFNODE.DAT was not found\n", kFailureStatus);
  }
  const bool to_terminal = isatty(STDOUT_FILENO) == 1;
  const std::string name =
      run.setup.newsletter_directory.str() + run.setup.bulletin_base_name.str() + (to_terminal ? ".CLR" : ".BBS");
  // Named as the program names it (code page 437, as stored), shown in the locale's text.
  const std::string shown = host_name_of(name, NameText::kCp437);
  const DosPlace place = find_dos_place(name, NameText::kCp437, AT_FDCWD);
  if (!place.found()) return say("kavorn: " + shown + ": " + std::strerror(ENOENT) + "\n", kFailureStatus);
  UniqueFd file(openat(place.directory.fd, place.on_disk.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (file.fd < 0) return say("kavorn: " + shown + ": " + std::strerror(errno) + "\n", kFailureStatus);
  struct stat st;
  if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
    return say("kavorn: " + shown + ": not a regular file\n", kFailureStatus);
  const TerminalProfile profile = to_terminal ? terminal_profile_from_environment() : xterm_utf8_profile();
  BulletinView view = bulletin_view(profile, to_terminal, to_terminal);
  sigset_t breaks, before;
  sigemptyset(&breaks);
  for (int s : kBreakSignals) sigaddset(&breaks, s);
  sigprocmask(SIG_BLOCK, &breaks, &before);
  const int status = show_file(file.fd, shown, view);
  if (status == kBreakStatus) {
    write_out(to_terminal ? "^C\r\n" : "");
    return kBreakStatus;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return status;
}
