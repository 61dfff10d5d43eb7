// kavorn --show: the bulletin as a caller sees it. On a terminal the color bulletin, through the
// terminal's profile as the screens go (its character set, its colors, no other sequence); on a pipe
// the plain bulletin as UTF-8 text with LF line ends. The BBS package's bytes that open and close
// each newsletter on a caller's screen (0x0C 0x02 0x03, 0x10) are not sent: each newsletter simply
// starts on the next line. Every other control byte shows as its glyph, and the text ends at a 0x1A,
// as the BBS's own display ends there. The bulletin is read a block at a time, in constant memory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "console/terminal_profile.h"

// Where a showing of a bulletin stands between two blocks of it.
struct BulletinView {
  const TerminalProfile* profile = nullptr;  // the glyphs, and for a color bulletin the colors
  bool color = false;                        // the color bulletin: its SGR sequences become the terminal's
  std::string_view line_end = "\n";          // "\r\n" to a terminal, "\n" to a pipe

  bool ended = false;          // a 0x1A was met: nothing after it is shown
  bool after_carriage_return = false;
  bool line_touched = false;   // the line has had a glyph or a sequence
  bool line_shown = false;     // the line has had a glyph
  bool line_dropped = false;   // an opening or closing byte was left out on the line
  int opening_held = 0;        // bytes of the opening held at the line's start
  bool closing_held = false;   // a 0x10 on a line of no glyph, waiting for the line end
  int escape = 0;              // 0 none, 1 after ESC, 2 inside ESC [
  std::string parameters;      // an SGR's parameters, at most kParameterLimit bytes
  bool parameters_too_long = false;
  Attribute attribute = kStartupAttribute;  // the bulletin's colors at this point
  int sent = -1;               // the colors the terminal writes with; -1 while none were sent
};

inline constexpr std::size_t kParameterLimit = 64;

// A showing of the color bulletin (`color`) or the plain one, through `profile`.
BulletinView bulletin_view(const TerminalProfile& profile, bool color, bool to_terminal);

// Appends to `out` what `block`, the next piece of the bulletin, shows.
void show_block(BulletinView& view, std::string_view block, std::string& out);

// Appends what the end of the bulletin leaves to send: a closing byte held is left out, and the
// terminal's colors go back to its own when the showing changed them.
void finish_showing(BulletinView& view, std::string& out);

// kavorn --show [BASENAME]: shows the bulletin of the pair that the node file's newsletter directory
// holds (ZAZOVURO without a base name) on standard output. Returns the exit status: 0; 1 when the
// node file or the bulletin is missing or can't be read; a run-time error's number; 255 after a break.
int show_bulletin(const std::vector<std::string>& base_name);
