// Drives the real kavorn binary in a real terminal: a private tmux server
// with one 80x25 pane, in which a shell script runs the program and then
// records its exit status and the terminal modes it left behind.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// One cell as tmux shows it: its glyph and SGR colors (39 and 49 for the terminal's own).
struct CapturedCell {
  std::string glyph;
  int foreground = 39;
  int background = 49;
  bool blink = false;
};

// How to start the program.
struct ProgramStart {
  std::filesystem::path directory;                          // the working directory
  std::vector<std::pair<std::string, std::string>> environment;  // added to a clean one
  std::vector<std::string> arguments;                       // the command-line parameters
  std::string shell_output_before;                          // printed by the shell first
  bool keys_from_pipe = false;                              // standard input /dev/null instead of the terminal
};

class TmuxSession {
 public:
  explicit TmuxSession(const ProgramStart& start);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The 25 rows as text, trailing blanks removed.
  std::vector<std::string> rows() const;
  // The 25 rows cell by cell with their colors (trailing blanks tmux leaves out are missing).
  std::vector<std::vector<CapturedCell>> colored_rows() const;
  // Waits until some row holds `text`; false after the timeout.
  bool wait_for_text(const std::string& text, int timeout_ms = 5000) const;
  // Types literal text, or sends a tmux key name such as "Enter" or "Up".
  void type(const std::string& text) const;
  void press(const std::string& key_name) const;
  // Sends a signal to the program itself (not the shell around it).
  void signal_program(int signal_number) const;
  // Waits for the program to end and gives its exit status, -1 after the timeout.
  int exit_status(int timeout_ms = 5000) const;
  // `stty -a` as the shell saw the terminal after the program ended.
  std::string modes_after() const;
  // A tmux format value for the pane, such as "#{cursor_flag}".
  std::string pane_value(const std::string& format) const;
  // All rows joined, for failure messages.
  std::string picture() const;

 private:
  std::string tmux(const std::string& arguments) const;
  std::filesystem::path work_;  // holds the script, the pid, the status and the modes
  std::string socket_;
};

// The first 512-byte record of a node file whose newsletter directory is `directory`.
std::string node_record_with(const std::string& directory);
// A fresh directory that is removed at the end.
struct ScratchDirectory {
  std::filesystem::path path;
  ScratchDirectory();
  ~ScratchDirectory();
  void write(const std::string& name, const std::string& bytes) const;
};
