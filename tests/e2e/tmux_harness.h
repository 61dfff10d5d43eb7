// Starts the real kavorn binary in a real terminal (a private tmux server with
// one 80x25 pane) for the end-to-end tests, and makes the BBS directories they run in.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/terminal_session.h"

// How to start the program.
struct ProgramStart {
  std::filesystem::path directory;                               // the working directory
  std::vector<std::pair<std::string, std::string>> environment;  // added to a clean one
  std::vector<std::string> arguments;                            // the command-line parameters
  std::string shell_output_before;                               // printed by the shell first
  bool keys_from_pipe = false;                                   // standard input /dev/null instead of the terminal
};

// The terminal session that runs kavorn as `start` says, in an 80x25 pane.
TerminalStart kavorn_start(const ProgramStart& start);

// The first 512-byte record of a node file whose newsletter directory is `directory`.
std::string node_record_with(const std::string& directory);
// A fresh directory that is removed at the end.
struct ScratchDirectory {
  std::filesystem::path path;
  ScratchDirectory();
  ~ScratchDirectory();
  void write(const std::string& name, const std::string& bytes) const;
};
