// Turns the screen model into the bytes that bring a real terminal up to date:
// only what changed since the last update, reached by the shortest moves.
// Pure: it knows the terminal only through the picture it keeps of it.
#pragma once

#include <string>
#include <string_view>

#include "console/screen.h"
#include "console/terminal_profile.h"

struct TerminalSize {
  int columns = kScreenColumns;  // the terminal's width in cells
  int rows = kScreenRows;        // its height
};

inline constexpr int kUnknown = 0;  // a cursor coordinate the program can't vouch for

// What the terminal shows as far as the program knows.
struct TerminalPicture {
  const TerminalProfile* profile = nullptr;  // what the terminal can do; none: an xterm-compatible UTF-8 one
  Screen shown;                // the cells as last sent; cells outside the terminal are never sent
  TerminalSize size;           // the terminal's size
  bool owned = false;          // the terminal has been cleared and the top-left 80x25 is the program's
  bool redraw_needed = false;  // everything must go out again (the terminal was resized)
  int cursor_column = kUnknown;  // where the terminal's cursor stands
  int cursor_row = kUnknown;
  int attribute = -1;          // the colors the terminal writes with; -1 when not known
  int cursor_visible = -1;     // 1 shown, 0 hidden, -1 not known
  int cursor_shape = -1;       // the DECSCUSR shape last sent; -1 none yet
  bool autowrap_off = false;   // DECAWM was turned off when the program took the screen
  bool notice_shown = false;   // the terminal is too small and shows the notice that says so
  RowSet rows_behind = 0;      // rows where the last update left cells unsent: looked at again next time
};

// The terminal is too small for the screen: narrower than 80 columns or shorter than 24 rows.
bool too_small(const TerminalSize& size);
// The one-line notice a terminal too small shows instead of the screen.
std::string small_terminal_notice(const TerminalSize& size);

// The SGR sequence that changes the terminal's colors from `from` (-1: not known) to `to`; empty when
// equal or when the terminal has no colors.
std::string sgr_for(int from, Attribute to, const TerminalProfile& profile = xterm_utf8_profile());

// Appends the bytes that make the terminal show `screen` (once the program owns it) and follows them in `picture`.
void render_screen(TerminalPicture& picture, const Screen& screen, std::string& out);
// The same, the bytes alike, where only the rows in `changed` may differ from the screen rendered last.
void render_changed_rows(TerminalPicture& picture, const Screen& screen, RowSet changed, std::string& out);

// Appends text written before the program owns the screen, at the terminal's own cursor: glyphs as
// the terminal's character set has them, BS, LF and CR as themselves (the bell is the tone's business), SGR as the colors change.
void render_write_through(TerminalPicture& picture, std::string_view cp437_text, Attribute attribute,
                          std::string& out);

// The bytes that hand the terminal back to the shell: colors reset, the cursor shown in the
// terminal's own shape, autowrap on again if the program turned it off (each where the terminal has it).
std::string restore_sequence(const TerminalPicture& picture);

// The same for a crash, when nothing of the picture can be trusted: everything the program may
// have changed on such a terminal, bracketed paste included.
std::string emergency_restore(const TerminalProfile& profile);

// The bytes that turn bracketed paste on at the start and off at the end, for a terminal that has it.
std::string paste_brackets_on(const TerminalProfile& profile);
std::string paste_brackets_off(const TerminalProfile& profile);
