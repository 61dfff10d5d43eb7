// The drop file a BBS writes for a door: who the caller is, how the caller is
// connected, how long the caller may stay and what the caller's terminal is.
// DOOR32.SYS (11 lines) or DOOR.SYS (31 lines, or 52 in its long form), named
// in any letter case, with CR LF or LF line ends.
#pragma once

#include <optional>
#include <string>

struct DropFile {
  std::string path;          // the file as read
  bool door32 = false;       // DOOR32.SYS; else DOOR.SYS
  int comm_type = 0;         // DOOR32.SYS: 0 local, 1 serial, 2 telnet; DOOR.SYS is always 0
  int socket = -1;           // the caller's open socket (comm type 2), else -1: standard input and output
  std::string real_name;     // the caller's real name, as the file holds it
  std::string handle;        // the caller's handle (empty where the file has none)
  long seconds_left = 0;     // the caller's time left
  bool ansi = true;          // the caller's terminal shows ANSI; false for an ASCII-only caller
  int page_length = 0;       // DOOR.SYS: the caller's screen rows (0: not given)
};

// Reads the drop file `argument` names: the file itself, or a directory in which DOOR32.SYS is looked
// for first, then DOOR.SYS, each in any letter case. On failure, the one line (without its line end)
// that names the file and the line at fault.
std::optional<std::string> read_drop_file(const std::string& argument, DropFile& drop);

// Reads the text of a drop file named `path`; which kind it is comes from its name (DOOR32.SYS or
// DOOR.SYS in any case; another name is DOOR.SYS when it has 20 lines or more).
std::optional<std::string> read_drop_file_text(const std::string& path, const std::string& text, DropFile& drop);
