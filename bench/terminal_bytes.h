// The bytes a terminal is sent for a recorded session: by the program's own
// renderer and, side by side, by ncurses given the same screens.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "console/terminal_profile.h"
#include "session.h"

struct NamedProfile {
  std::string name;
  TerminalProfile profile;
};

// Bytes sent for each recorded screen, in order, and what the ending adds.
struct ByteCount {
  std::vector<std::size_t> per_screen;
  std::size_t ending = 0;  // handing the terminal back to the shell
  std::size_t total() const;
  // The average over the screens that follow a key of the line-entry editor.
  double per_typing_key(const RecordedSession& session) const;
};

// Replays the screens through the program's renderer onto an 80x25 terminal.
ByteCount kavorn_bytes(const RecordedSession& session);

// The same onto a terminal of another kind.
struct TerminalProfile;
ByteCount kavorn_bytes(const RecordedSession& session, const TerminalProfile& profile);

// The kinds of terminal the byte figures are given for: what it is, and its profile (TERM from the
// terminal database; only the xterm-compatible one where the program is built without it).
struct NamedProfile;
std::vector<NamedProfile> byte_figure_profiles();

// How ncurses is set up for the colors.
enum class NcursesColors {
  Pairs,    // start_color() alone: every pair names its foreground and background
  Defaults  // start_color() and use_default_colors(): light gray text and the black background
            // are the terminal's own (-1), so pair 0 and erasing need no color of their own
};

// Replays the screens through ncurses (newterm on a pipe, TERM=xterm-256color, one color
// pair per foreground and background used, A_BLINK for blink, every cell written with its
// attributes and one refresh() per screen).
ByteCount ncurses_bytes(const RecordedSession& session, NcursesColors colors = NcursesColors::Pairs);
