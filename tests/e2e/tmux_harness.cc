#include "e2e/tmux_harness.h"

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

std::string make_scratch_directory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kavorn-e2e-XXXXXX").string();
  return mkdtemp(pattern.data());
}

}  // namespace

ScratchDirectory::ScratchDirectory() : path(make_scratch_directory()) {}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void ScratchDirectory::write(const std::string& name, const std::string& bytes) const {
  std::filesystem::create_directories((path / name).parent_path());
  std::ofstream out(path / name, std::ios::binary);
  out << bytes;
}

std::string node_record_with(const std::string& directory) {
  std::string record(512, '\0');
  record[47] = static_cast<char>(directory.size());
  record.replace(48, directory.size(), directory);
  return record;
}

TmuxSession::TmuxSession(const ProgramStart& start) : work_(make_scratch_directory()) {
  // The server's socket lives in the session's own directory: private, and gone with it.
  socket_ = (work_ / "tmux").string();
  std::string script = "unset KAVORN_SYSOP KAVORN_BBS SFPATH ESCDELAY TMUX\n";
  for (const auto& [name, value] : start.environment) script += "export " + name + "=" + shell_quoted(value) + "\n";
  script += "cd " + shell_quoted(start.directory.string()) + " || exit 1\n";
  if (!start.shell_output_before.empty()) script += "printf '%s\\n' " + shell_quoted(start.shell_output_before) + "\n";
  // The inner shell records its pid and becomes the program, so a signal reaches the program itself.
  std::string program = "sh -c 'echo $$ > \"$0/pid\"; exec \"$@\"' " + shell_quoted(work_.string()) + " " +
                        shell_quoted(KAVORN_BINARY);
  for (const std::string& a : start.arguments) program += " " + shell_quoted(a);
  if (start.keys_from_pipe) program += " < /dev/null";
  script += program + "\n";
  script += "status=$?\n";
  script += "stty -a > " + shell_quoted((work_ / "modes").string()) + "\n";
  script += "echo \"EXIT:$status\"\n";
  script += "echo $status > " + shell_quoted((work_ / "status").string()) + "\n";
  script += "exec sleep 600\n";
  std::ofstream(work_ / "run.sh") << script;
  tmux("new-session -d -x 80 -y 25 " + shell_quoted("sh " + shell_quoted((work_ / "run.sh").string())));
}

TmuxSession::~TmuxSession() {
  tmux("kill-server");
  std::error_code ignored;
  std::filesystem::remove_all(work_, ignored);
}

std::string TmuxSession::tmux(const std::string& arguments) const {
  return command_output("env -u TMUX tmux -S " + shell_quoted(socket_) + " -f /dev/null " + arguments + " 2>/dev/null");
}

std::vector<std::string> TmuxSession::rows() const {
  std::vector<std::string> out;
  std::istringstream lines(tmux("capture-pane -p"));
  for (std::string line; std::getline(lines, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    out.push_back(line);
  }
  out.resize(25);
  return out;
}

std::vector<std::vector<CapturedCell>> TmuxSession::colored_rows() const {
  const std::string text = tmux("capture-pane -e -p");
  std::vector<std::vector<CapturedCell>> out(1);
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
      const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      out.back().push_back(CapturedCell{text.substr(i, length), foreground, background, blink});
      i += length;
    }
  }
  out.resize(25);
  return out;
}

bool TmuxSession::wait_for_text(const std::string& text, int timeout_ms) const {
  return poll_until(timeout_ms, [&] { return picture().find(text) != std::string::npos; });
}

void TmuxSession::type(const std::string& text) const { tmux("send-keys -l " + shell_quoted(text)); }

void TmuxSession::press(const std::string& key_name) const { tmux("send-keys " + key_name); }

void TmuxSession::signal_program(int signal_number) const {
  std::string pid;
  poll_until(5000, [&] {
    pid = file_contents(work_ / "pid");
    return !pid.empty();
  });
  if (!pid.empty()) kill(std::stoi(pid), signal_number);
}

int TmuxSession::exit_status(int timeout_ms) const {
  std::string status;
  poll_until(timeout_ms, [&] {
    status = file_contents(work_ / "status");
    return !status.empty() && status.back() == '\n';
  });
  return status.empty() ? -1 : std::stoi(status);
}

std::string TmuxSession::modes_after() const { return file_contents(work_ / "modes"); }

std::string TmuxSession::pane_value(const std::string& format) const {
  std::string value = tmux("display-message -p " + shell_quoted(format));
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

std::string TmuxSession::picture() const {
  std::string out;
  int number = 1;
  for (const std::string& row : rows()) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", number++);
    out += label + row + "\n";
  }
  return out;
}
