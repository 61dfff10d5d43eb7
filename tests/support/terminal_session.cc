/*
 * Runs a program in a tmux server of its own, so that tests can type at it, read its screen and
 * see how it left the terminal. The constructor writes a shell script into a temporary directory
 * and has tmux run it. Keys and screen contents go through tmux commands on a private socket,
 * while the pid, the exit status and the terminal modes come back as files the script leaves in
 * that directory. The modes after the program are complete once exit_status has returned a status,
 * because the script writes that file last.
 */
#include "support/terminal_session.h"

#include "support/shell_tools.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// A file the shell writes in one go, whole once it ends with a line end.
std::string finished_file(const std::filesystem::path& path) {
  // An unfinished file looks the same as a missing one, so pollers ask again instead of taking 12
  // for a pid of 1234.
  const std::string text = file_contents(path);
  return !text.empty() && text.back() == '\n' ? text : std::string();
}

// Counts the bytes that don't continue a UTF-8 character, those not of the form 10xxxxxx: C3 84
// counts as one.
int characters_in(const std::string& utf8) {
  int n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

TerminalSession::TerminalSession(const TerminalStart& start) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kavorn-terminal-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
  work_ = mkdtemp(pattern.data());
  socket_ = (work_ / "tmux").string();
  const std::string w = work_.string();
  // Clears what the caller's environment could bring in. The test's own variables are exported
  // further down, so they win, over LANG too.
  std::string script = "unset KAVORN_SYSOP KAVORN_BBS SFPATH ESCDELAY TMUX KAVORN_CHARSET LC_ALL LC_CTYPE\n";
  script += "export LANG=C.UTF-8\n";  // a UTF-8 terminal unless a test says otherwise
  for (const auto& [name, value] : start.environment) script += "export " + name + "=" + shell_quoted(value) + "\n";
  script += "cd " + shell_quoted(start.directory.string()) + " || exit 1\n";
  if (!start.shell_output_before.empty()) script += "printf '%s\\n' " + shell_quoted(start.shell_output_before) + "\n";
  script += "stty -g > " + shell_quoted(w + "/before") + "\n";
  // The inner shell records its pid and becomes the command, so a signal reaches the program itself.
  std::string command = "sh -c 'echo $$ > \"$0/pid\"; exec \"$@\"' " + shell_quoted(w);
  // Each part is quoted by itself and arrives as one argument in "$@"; the work directory is the
  // inner shell's $0.
  for (const std::string& part : start.command) command += " " + shell_quoted(part);
  if (!start.keys_file.empty()) command += " < " + shell_quoted(start.keys_file.string());
  script += command + "\n";
  // Must come straight after the command, since the next one overwrites $?.
  script += "status=$?\n";
  script += "stty -g > " + shell_quoted(w + "/after") + "\n";
  script += "stty -a > " + shell_quoted(w + "/after-readable") + "\n";
  script += "echo \"EXIT:$status\"\n";
  script += "echo $status > " + shell_quoted(w + "/status") + "\n";
  // Keeps the pane alive after the program has ended, so that its last screen can still be
  // captured.
  script += "exec sleep 600\n";
  // The temporary stream closes at the end of this statement, so the script is fully written
  // before tmux starts it.
  std::ofstream(work_ / "run.sh") << script;
  // The script path is quoted twice: once for the shell that runs tmux, once for the shell that
  // tmux starts.
  tmux("new-session -d -x " + std::to_string(start.columns) + " -y " + std::to_string(start.rows) + " " +
       shell_quoted("sh " + shell_quoted(w + "/run.sh")));
}

TerminalSession::~TerminalSession() {
  // The server goes first, as its socket and the script's files lie in the directory removed next.
  tmux("kill-server");
  std::error_code ignored;
  std::filesystem::remove_all(work_, ignored);
}

std::string TerminalSession::tmux(const std::string& arguments) const {
  // No outer tmux and no user configuration can interfere. Error output is dropped, so a failed
  // command looks like one that printed nothing.
  return command_output("env -u TMUX tmux -S " + shell_quoted(socket_) + " -f /dev/null " + arguments + " 2>/dev/null");
}

std::vector<std::string> TerminalSession::rows() const {
  std::vector<std::string> out;
  std::istringstream lines(tmux("capture-pane -p"));
  for (std::string line; std::getline(lines, line);) {
    // For a row of blanks the search gives npos, and npos + 1 is 0, so the whole row is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out.push_back(line);
  }
  const std::string height = pane_value("#{pane_height}");
  // Brings the list to the pane's height, so that a test can index any row of the screen.
  out.resize(height.empty() ? out.size() : std::stoul(height));
  return out;
}

std::string TerminalSession::joined() const {
  const std::string width_text = pane_value("#{pane_width}");
  const int width = width_text.empty() ? 80 : std::stoi(width_text);
  std::string out;
  // Pads by characters, not bytes: at width 80, a row of 10 characters in 12 bytes gets 70 blanks.
  // Text that runs over a row's end can then be found in one piece.
  for (const std::string& row : rows()) out += row + std::string(static_cast<std::size_t>(std::max(0, width - characters_in(row))), ' ');
  return out;
}

std::string TerminalSession::picture() const {
  std::string out;
  int number = 1;
  for (const std::string& row : rows()) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", number++);
    out += label + row + "\n";
  }
  return out;
}

std::vector<std::vector<CapturedCell>> TerminalSession::colored_rows() const {
  const std::string text = tmux("capture-pane -e -p");
  std::vector<std::vector<CapturedCell>> out(1);
  // 39 and 49 are the SGR codes for default colors. They are kept outside the loop because colors
  // carry on across line ends.
  int foreground = 39, background = 49;
  bool blink = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      out.emplace_back();
      ++i;
    } else if (b == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      const std::size_t end = text.find('m', i);
      std::istringstream codes(text.substr(i + 2, end - i - 2));
      for (std::string code; std::getline(codes, code, ';');) {
        const int n = code.empty() ? 0 : std::stoi(code);
        if (n == 0) foreground = 39, background = 49, blink = false;
        if (n == 5 || n == 25) blink = n == 5;
        if ((n >= 30 && n <= 39) || (n >= 90 && n <= 97)) foreground = n;
        if ((n >= 40 && n <= 49) || (n >= 100 && n <= 107)) background = n;
      }
      i = end + 1;
    } else {
      // The lead byte tells how many bytes the character has, so a cell holds a whole character.
      const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      out.back().push_back(CapturedCell{text.substr(i, length), foreground, background, blink});
      i += length;
    }
  }
  // The line end after the last row has opened one row too many; this matches the count to rows().
  out.resize(rows().size());
  return out;
}

// With -l tmux types the text as it stands, so "Enter" is five letters here but a key in press().
void TerminalSession::type(const std::string& text) const { tmux("send-keys -l " + shell_quoted(text)); }

void TerminalSession::press(const std::string& key_name) const { tmux("send-keys " + key_name); }

bool TerminalSession::wait_for_text(const std::string& text, int timeout_ms) const {
  return poll_until(timeout_ms, [&] { return tmux("capture-pane -p").find(text) != std::string::npos; });
}

void TerminalSession::send_bytes(const std::string& bytes) const {
  // In pieces, so no command line grows too long.
  for (std::size_t at = 0; at < bytes.size(); at += 200) {
    std::string hex;
    for (unsigned char c : bytes.substr(at, 200)) {
      // Room for a blank, two hex digits and the closing NUL. A piece of 200 bytes thus makes 600
      // characters.
      char two[4];
      std::snprintf(two, sizeof two, " %02x", c);
      hex += two;
    }
    tmux("send-keys -H" + hex);
  }
}

pid_t TerminalSession::program_pid() const {
  std::string pid;
  // The pid file may not exist yet just after the start. The exec keeps the shell's pid, so the
  // number written is the program's.
  poll_until(8000, [&] { return !(pid = finished_file(work_ / "pid")).empty(); });
  return pid.empty() ? -1 : static_cast<pid_t>(std::stol(pid));
}

void TerminalSession::signal_program(int signal_number) const {
  const pid_t pid = program_pid();
  // The check matters: kill() with -1 would signal every process the user may signal.
  if (pid > 0) kill(pid, signal_number);
}

int TerminalSession::exit_status(int timeout_ms) const {
  std::string status;
  poll_until(timeout_ms, [&] { return !(status = finished_file(work_ / "status")).empty(); });
  return status.empty() ? -1 : std::stoi(status);
}

std::string TerminalSession::modes_before() const { return file_contents(work_ / "before"); }
std::string TerminalSession::modes_after() const { return file_contents(work_ / "after"); }
std::string TerminalSession::readable_modes_after() const { return file_contents(work_ / "after-readable"); }

std::string TerminalSession::sgr_of_first_cell(int row) const {
  // tmux counts rows from 0, the tests from 1.
  const std::string line = tmux("capture-pane -e -p -S " + std::to_string(row - 1) + " -E " + std::to_string(row - 1));
  std::string codes;
  // Reads only the sequences before the first character: ESC[1m ESC[31m X gives "1;31;".
  for (std::size_t i = 0; i + 1 < line.size() && line[i] == '\x1b' && line[i + 1] == '[';) {
    const std::size_t end = line.find('m', i);
    if (end == std::string::npos) break;
    codes += line.substr(i + 2, end - i - 2) + ";";
    i = end + 1;
  }
  return codes;
}

std::string TerminalSession::pane_value(const std::string& format) const {
  // Unquoted, the # that begins a format would start a shell comment.
  std::string value = tmux("display-message -p " + shell_quoted(format));
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

void TerminalSession::resize(int columns, int rows) const {
  tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

void TerminalSession::kill_pane() const { tmux("kill-pane"); }

bool process_ends_within(pid_t pid, int timeout_ms) {
  return poll_until(timeout_ms, [&] {
    // Signal 0 sends nothing and only asks whether the process exists.
    if (kill(pid, 0) != 0) return true;
    // A child nobody waits for stays a zombie: it has ended all the same.
    const std::string stat = file_contents("/proc/" + std::to_string(pid) + "/stat");
    // The process name stands in parentheses and may contain some itself, so the last one counts;
    // the state letter is two places on. An empty file means the process has gone meanwhile.
    const std::size_t paren = stat.rfind(')');
    return paren == std::string::npos || (paren + 2 < stat.size() && stat[paren + 2] == 'Z');
  });
}
