// A door: kavorn started by a BBS for the caller on the line, with a drop file that says who the
// caller is and how the caller is connected. Only the sysop may use it. The caller's connection is
// read and written through the console's connection hooks; the terminal is an ANSI-BBS one.
#pragma once

#include <optional>
#include <string>

#include "console/connection.h"
#include "console/terminal_profile.h"
#include "door/drop_file.h"
#include "door/telnet.h"

inline constexpr int kDefaultIdleMinutes = 10;
inline constexpr int kDoorRefusedStatus = 1;   // not the sysop, or an ASCII-only caller
inline constexpr int kBadDropFileStatus = 2;   // a drop file that can't be used

struct DoorSession {
  bool open = false;            // the door is open: the run is a door's
  DropFile drop;                // the drop file as read
  int input_fd = 0;             // the caller's connection: the socket, or standard input and output
  int output_fd = 1;
  TelnetState telnet;           // on the socket
  EnterState enter;             // on standard input
  TerminalProfile profile;      // the caller's ANSI-BBS terminal
  ConnectionHooks hooks;        // how the console reads and writes the connection
  std::int64_t ends_at_ms = -1;         // when the caller's time is up, on the monotonic clock (-1: never)
  std::int64_t idle_ms = 0;            // how long the door waits for a key
  std::int64_t last_key_ms = 0;        // when the last key came, as the console last said
  enum class Ending { kNone, kTimeUp, kIdle } ending = Ending::kNone;
  int descriptor_flags = -1;    // the socket's flags as the board handed it over, given back at the end
  int status_flags = -1;
};

// Opens the door for the drop file `argument` names: reads it, checks that the caller is the
// sysop on an ANSI terminal, and readies the connection. Returns the exit status to end with
// when the door can't be opened (its one line said, on standard error or to the caller), else
// nothing. Opens no file but the drop file. The session must stay where it is while it is open.
std::optional<int> open_door(const std::string& argument, DoorSession& door);

// The caller's terminal size: NAWS where the caller sent it (as wide as 80 at most), else 80 columns
// and 25 rows, or the drop file's page length where it is more.
TerminalSize door_terminal_size(const DoorSession& door);

// Closes the door once the screen is left: the line that says why the run ended where time ended
// it, then `closing_words` (the rescue file's line) go to the caller; the socket's flags are given
// back. The socket stays open: it is the board's.
void close_door(DoorSession& door, const std::string& closing_words);
