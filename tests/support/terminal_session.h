// A real terminal for the end-to-end and fault tests: a private tmux server
// with one pane of any size, in which a shell records the terminal modes, runs
// a command (the program, or the program under strace), and records the modes
// and the exit status afterwards. The pane can be typed into, read with its
// colors, resized and killed.
#pragma once

#include <sys/types.h>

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

struct TerminalStart {
  std::filesystem::path directory;                               // the working directory
  std::vector<std::pair<std::string, std::string>> environment;  // added to a clean one
  std::vector<std::string> command;                              // the program and its arguments
  std::filesystem::path keys_file;                               // standard input; empty: the terminal
  int columns = 80;
  int rows = 25;
  std::string shell_output_before;                               // printed by the shell first
};

class TerminalSession {
 public:
  explicit TerminalSession(const TerminalStart& start);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The pane's rows as text, trailing blanks removed.
  std::vector<std::string> rows() const;
  // The rows padded to the pane's width and joined: text the program wrapped reads on unbroken.
  std::string joined() const;
  // The rows numbered, for failure messages.
  std::string picture() const;
  // Waits until the pane shows `text`; false after the timeout.
  bool wait_for_text(const std::string& text, int timeout_ms = 8000) const;
  // The rows cell by cell with their colors (trailing blanks tmux leaves out are missing).
  std::vector<std::vector<CapturedCell>> colored_rows() const;
  // Sends bytes exactly as a terminal would (CR is Enter).
  void send_bytes(const std::string& bytes) const;
  // Types literal text, or sends a tmux key name such as "Enter" or "Up".
  void type(const std::string& text) const;
  void press(const std::string& key_name) const;
  // The program's process id (the process the command started), -1 if it never started.
  pid_t program_pid() const;
  void signal_program(int signal_number) const;
  // The command's exit status as the shell saw it (128 + n for signal n); -1 after the timeout.
  int exit_status(int timeout_ms = 10000) const;
  // `stty -g` before the command and after it, and `stty -a` after it for messages.
  std::string modes_before() const;
  std::string modes_after() const;
  std::string readable_modes_after() const;
  // The colors of the first cell on `row` (1-based): SGR codes as tmux writes them, empty for the defaults.
  std::string sgr_of_first_cell(int row) const;
  // A tmux format value for the pane, such as "#{history_size}".
  std::string pane_value(const std::string& format) const;
  void resize(int columns, int rows) const;
  // Closes the terminal under the program, as closing a terminal window does.
  void kill_pane() const;

 private:
  std::string tmux(const std::string& arguments) const;
  std::filesystem::path work_;
  std::string socket_;
};

// Waits until the process has ended (a zombie counts); false after the timeout.
bool process_ends_within(pid_t pid, int timeout_ms);
