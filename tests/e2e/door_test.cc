// The real binary as a BBS door, on a connection made by the test: the caller's socket named in
// DOOR32.SYS, or standard input and output. Whole newsletters typed one byte at a time and all at
// once, against the same newsletter written from a file; callers turned away; time running out;
// the caller hanging up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_checks.h"
#include "e2e/tmux_harness.h"
#include "support/terminal_emulator.h"

namespace {

const std::vector<std::pair<std::string, std::string>> kSysop = {{"KAVORN_SYSOP", "Mara Quill"},
                                                                  {"KAVORN_BBS", "The Lantern Room"}};

// The bytes with everything outside printable ASCII shown as <XX>, for failure messages.
std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "<%02X>", c);
    out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return out;
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string door32(const std::string& comm, int handle, int minutes, int emulation, const std::string& name = "Mara Quill") {
  return comm + "\r\n" + std::to_string(handle) + "\r\n38400\r\nThe Lantern Room\r\n7\r\n" + name + "\r\nmq\r\n255\r\n" +
         std::to_string(minutes) + "\r\n" + std::to_string(emulation) + "\r\n1\r\n";
}

std::string door_sys(long seconds, const std::string& graphics) {
  std::string text;
  for (int line = 1; line <= 31; ++line) {
    if (line == 1) text += "COM0:";
    else if (line == 10) text += "Mara Quill";
    else if (line == 18) text += std::to_string(seconds);
    else if (line == 19) text += std::to_string(seconds / 60);
    else if (line == 20) text += graphics;
    else if (line == 21) text += "25";
    else text += "0";
    text += "\r\n";
  }
  return text;
}

struct DoorRun {
  int status = -1;
  std::string caller_saw;  // every byte the door sent
  std::string errors;      // its standard error
};

struct Caller {
  std::string keys;          // what the caller types
  std::size_t chunk = 0;     // bytes per write; 0: everything at once
  bool hang_up = false;      // the caller goes once the keys are sent
  int seconds = 30;          // how long the run may take
  bool non_blocking = false; // the board hands the socket over non-blocking
};

// Runs `kavorn --door DROP` in `dir` with `environment`: on the socket the drop file names (its
// text made by `drop` from the socket's number), or with standard input and output the socket.
DoorRun run_door(const std::filesystem::path& dir, const std::function<std::string(int)>& drop, bool on_socket,
                 const std::vector<std::pair<std::string, std::string>>& environment, const Caller& caller,
                 const std::string& drop_name = "DOOR32.SYS") {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return {};
  const int door_end = 7;  // the socket's number in the door, as a board hands it over
  {
    std::ofstream(dir / drop_name, std::ios::binary) << drop(on_socket ? door_end : 0);
  }
  const std::string errors_file = (dir / ".errors").string();
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    if (chdir(dir.c_str()) != 0) _exit(120);
    if (caller.non_blocking) fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    if (on_socket) {
      dup2(ends[1], door_end);
      const int nothing = open("/dev/null", O_RDWR);
      dup2(nothing, 0);
      dup2(nothing, 1);
    } else {
      dup2(ends[1], 0);
      dup2(ends[1], 1);
    }
    const int errors = open(errors_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(errors, 2);
    clearenv();
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("SFPATH", dir.c_str(), 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    execl(KAVORN_BINARY, KAVORN_BINARY, "--door", drop_name.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  DoorRun run;
  std::size_t sent = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(caller.seconds);
  bool open = true;
  while (open && std::chrono::steady_clock::now() < give_up) {
    pollfd p{ends[0], POLLIN, 0};
    poll(&p, 1, sent < caller.keys.size() ? 3 : 100);
    if (p.revents & (POLLIN | POLLHUP)) {
      char block[4096];
      const ssize_t n = read(ends[0], block, sizeof block);
      if (n <= 0) open = false;
      else run.caller_saw.append(block, static_cast<std::size_t>(n));
    }
    if (sent < caller.keys.size()) {
      const std::size_t n = caller.chunk == 0 ? caller.keys.size() - sent : std::min(caller.chunk, caller.keys.size() - sent);
      const ssize_t written = send(ends[0], caller.keys.data() + sent, n, MSG_NOSIGNAL);
      if (written > 0) sent += static_cast<std::size_t>(written);
      if (sent == caller.keys.size() && caller.hang_up) open = false;
    }
  }
  close(ends[0]);
  int status = 0;
  if (waitpid(child, &status, WNOHANG) == 0) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (waitpid(child, &status, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.errors = contents(errors_file);
  std::filesystem::remove(errors_file);
  return run;
}

// What a telnet client shows of the door's bytes: its option commands left out, IAC IAC as 0xFF,
// the NUL after a CR dropped.
std::string shown_by_telnet(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0xFF && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) == 0xFF) {
      out.push_back(bytes[++i]);
    } else if (b == 0xFF) {
      i += 2;
    } else if (b == 0 && i > 0 && bytes[i - 1] == '\r') {
      continue;
    } else {
      out.push_back(bytes[i]);
    }
  }
  return out;
}

// Feeds all the caller saw through an ANSI-BBS terminal of the caller's size: nothing it lacks is
// sent, and the screen never scrolls until the door has ended (its last words may).
void expect_ansi_bbs_terminal_shows(const std::string& caller_saw, bool on_socket, int columns, int rows) {
  TerminalEmulator vt(columns, rows, ansi_bbs_kind());
  std::string shown = on_socket ? shown_by_telnet(caller_saw) : caller_saw;
  const std::size_t last_words = shown.find("\r\nkavorn: ");
  if (last_words != std::string::npos) shown.resize(last_words);
  vt.feed(shown);
  EXPECT_EQ(vt.complaints, std::vector<std::string>{});
  EXPECT_EQ(vt.scrolls, 0);
}

// The newsletter typed: its subject, then fourteen lines; 0xFF (a code page 437 blank) in it.
std::string typed_newsletter(const std::string& enter) {
  std::string keys = "Door Night" + enter;
  for (int n = 1; n <= 14; ++n) keys += "Line " + std::to_string(n) + " from the board\xFF" "end" + enter;
  return keys;
}

// The same newsletter as a --from file (UTF-8: 0xFF is U+00A0).
std::string newsletter_file() {
  std::string text = "Door Night\n";
  for (int n = 1; n <= 14; ++n) text += "Line " + std::to_string(n) + " from the board\u00a0end\n";
  return text;
}

// Runs kavorn --from FILE in `dir` as a sysop at a shell would.
int write_from(const BbsDirectory& site, const std::string& text, const char* mode) {
  site.bbs.write("from.txt", text);
  const std::string command = "cd '" + site.bbs.path.string() + "' && env -i PATH=/usr/bin:/bin SFPATH=. "
                              "KAVORN_SYSOP='Mara Quill' KAVORN_BBS='The Lantern Room' " KAVORN_BINARY " --from from.txt " +
                              mode + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::filesystem::remove(site.bbs.path / "from.txt");
  return WEXITSTATUS(status);
}

std::string older_newsletter() {
  std::string text = "Last Week\n";
  for (int n = 1; n <= 3; ++n) text += "Older line " + std::to_string(n) + "\n";
  return text;
}

bool drop_file_name(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name == "DOOR32.SYS" || name == "DOOR.SYS";
}

// The files of the site but its drop file, by name and contents.
std::vector<std::pair<std::string, std::string>> files_of(const std::filesystem::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && !drop_file_name(entry.path().filename().string()))
      files.emplace_back(entry.path().lexically_relative(dir).string(), contents(entry.path()));
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Door, AWholeNewsletterOverTheSocketIsThePairOfTheSameNewsletterFromAFile) {
  BbsDirectory reference;
  ASSERT_EQ(write_from(reference, older_newsletter(), "--overwrite"), 0);
  ASSERT_EQ(write_from(reference, newsletter_file(), "--append"), 0);
  struct Case {
    const char* what;
    bool on_socket;
    std::string enter;
    std::size_t chunk;
    bool non_blocking = false;
  };
  const Case cases[] = {
      {"socket, one byte at a time, CR NUL", true, std::string("\r\0", 2), 1},
      {"socket, all at once, CR LF", true, "\r\n", 0},
      {"socket handed over non-blocking, all at once, CR", true, "\r", 0, true},
      {"standard input and output, one byte at a time, LF", false, "\n", 1},
      {"standard input and output, all at once, CR", false, "\r", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BbsDirectory site;
    ASSERT_EQ(write_from(site, older_newsletter(), "--overwrite"), 0);
    Caller caller;
    caller.keys = typed_newsletter(c.enter) + "YA";
    // A telnet client sends the byte 0xFF as IAC IAC.
    if (c.on_socket)
      for (std::size_t at = caller.keys.find('\xFF'); at != std::string::npos; at = caller.keys.find('\xFF', at + 2))
        caller.keys.insert(at, 1, '\xFF');
    caller.chunk = c.chunk;
    caller.non_blocking = c.non_blocking;
    const DoorRun run = run_door(site.bbs.path, [](int fd) { return door32(fd > 0 ? "2" : "0", fd, 30, 1); },
                                 c.on_socket, kSysop, caller);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(contents(site.bbs.path / "NEWS/ZAZOVURO.BBS") == contents(reference.bbs.path / "NEWS/ZAZOVURO.BBS"))
        << printable(contents(site.bbs.path / "NEWS/ZAZOVURO.BBS"));
    EXPECT_TRUE(contents(site.bbs.path / "NEWS/ZAZOVURO.CLR") == contents(reference.bbs.path / "NEWS/ZAZOVURO.CLR"));
    // The echo of the typed 0xFF: IAC IAC on the socket, the byte itself on standard output.
    const std::string echoed = c.on_socket ? "board\xFF\xFF" "e" : "board\xFF" "e";
    // Keys that come faster than they are drawn are drawn together: only a byte at a time shows each one.
    if (c.chunk == 1) {
      EXPECT_NE(run.caller_saw.find(echoed), std::string::npos);
    }
    if (c.on_socket) {
      EXPECT_EQ(run.caller_saw.rfind("\xFF\xFB\x00\xFF\xFD\x00\xFF\xFD\x1F", 0), 0u) << "BINARY and NAWS asked for first";
      for (std::size_t at = run.caller_saw.find('\r'); at != std::string::npos; at = run.caller_saw.find('\r', at + 1))
        ASSERT_TRUE(at + 1 < run.caller_saw.size() && (run.caller_saw[at + 1] == '\n' || run.caller_saw[at + 1] == '\0'))
            << "a bare CR before BINARY, at " << at;
    }
    EXPECT_FALSE(std::filesystem::exists(site.bbs.path / "KAVORN.SAV"));
    expect_ansi_bbs_terminal_shows(run.caller_saw, c.on_socket, 80, 25);
  }
}

TEST(Door, CallersTurnedAwayAndRunsCutShort) {
  struct Case {
    const char* what;
    std::function<std::string(int)> drop;
    const char* drop_name;
    std::vector<std::pair<std::string, std::string>> environment;
    Caller caller;
    int status;
    std::string caller_sees;   // the caller's last line
    bool rescued;              // a KAVORN.SAV was made
    bool touched;              // the bulletins changed
    TerminalSize size = {};    // the caller's terminal
  };
  auto with = [](std::vector<std::pair<std::string, std::string>> env, const char* name, const char* value) {
    env.emplace_back(name, value);
    return env;
  };
  const std::string half_line = "Door Night\rLine 1 is typed half";
  auto naws = [](int columns, int rows) {
    return std::string{'\xFF', '\xFA', 31, 0, static_cast<char>(columns), 0, static_cast<char>(rows), '\xFF', '\xF0'};
  };
  const Case cases[] = {
      {"not the sysop", [](int fd) { return door32("2", fd, 30, 1, "Some Caller"); }, "DOOR32.SYS", kSysop,
       {"Y", 0, false, 10}, 1, "kavorn: the door is for the sysop\r\n", false, false},
      {"no sysop setting", [](int fd) { return door32("2", fd, 30, 1); }, "DOOR32.SYS", {}, {"Y", 0, false, 10}, 1,
       "kavorn: the door is for the sysop\r\n", false, false},
      {"ASCII-only by emulation 0", [](int fd) { return door32("2", fd, 30, 0); }, "DOOR32.SYS", kSysop,
       {"Y", 0, false, 10}, 1, "kavorn: the door needs an ANSI terminal\r\n", false, false},
      {"ASCII-only by NG", [](int) { return door_sys(600, "NG"); }, "door.sys", kSysop, {"Y", 0, false, 10}, 1,
       "kavorn: the door needs an ANSI terminal\r\n", false, false},
      {"time runs out mid-line", [](int) { return door_sys(3, "GR"); }, "DOOR.SYS", kSysop, {half_line, 0, false, 20},
       255, "kavorn: your time is up\x1b[K\r\nkavorn: the newsletter was saved in ", true, false},
      {"the caller hangs up mid-line", [](int fd) { return door32("2", fd, 30, 1); }, "DOOR32.SYS", kSysop,
       {half_line, 1, true, 10}, 255, "", true, false},
      {"no key for a minute", [](int fd) { return door32("2", fd, 30, 1); }, "DOOR32.SYS",
       with(kSysop, "KAVORN_DOOR_IDLE", "1"), {half_line, 0, false, 90}, 255,
       "kavorn: no key for 1 minute\x1b[K\r\nkavorn: the newsletter was saved in ", true, false},
      {"NAWS 80x24, the caller hangs up", [](int fd) { return door32("2", fd, 30, 1); }, "DOOR32.SYS", kSysop,
       {naws(80, 24) + half_line, 1, true, 10}, 255, "", true, false, {80, 24}},
      {"NAWS 132x50, the caller hangs up", [](int fd) { return door32("2", fd, 30, 1); }, "DOOR32.SYS", kSysop,
       {naws(132, 50) + half_line, 1, true, 10}, 255, "", true, false, {132, 50}},
      {"NAWS 70x20 shows the notice", [](int fd) { return door32("2", fd, 30, 1); }, "DOOR32.SYS", kSysop,
       {naws(70, 20) + half_line, 1, true, 10}, 255, "kavorn needs 80x25; this terminal is 70x20", true, false, {70, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BbsDirectory site;
    ASSERT_EQ(write_from(site, older_newsletter(), "--overwrite"), 0);
    const auto before = files_of(site.bbs.path);
    const bool on_socket = std::string(c.drop_name) == "DOOR32.SYS";
    const DoorRun run = run_door(site.bbs.path, c.drop, on_socket, c.environment, c.caller, c.drop_name);
    EXPECT_EQ(run.status, c.status) << run.errors;
    if (!c.caller_sees.empty()) {
      const std::size_t at = run.caller_saw.find(c.caller_sees.substr(0, c.caller_sees.find('\r')));
      ASSERT_NE(at, std::string::npos) << printable(run.caller_saw.substr(run.caller_saw.size() > 200 ? run.caller_saw.size() - 200 : 0));
      EXPECT_EQ(run.caller_saw.substr(at, c.caller_sees.size()), c.caller_sees);
    }
    EXPECT_EQ(std::filesystem::exists(site.bbs.path / "KAVORN.SAV"), c.rescued);
    if (c.rescued) {
      EXPECT_NE(contents(site.bbs.path / "KAVORN.SAV").find("Line 1 is typed half"), std::string::npos);
      std::filesystem::remove(site.bbs.path / "KAVORN.SAV");
    }
    // A terminal smaller than 80x24 gets the screen as 80x25 until its size arrives.
    if (c.status == 255 && !too_small(c.size)) expect_ansi_bbs_terminal_shows(run.caller_saw, on_socket, c.size.columns, c.size.rows);
    if (c.size.rows == 24) {
      EXPECT_EQ(run.caller_saw.find("\x1b[25;"), std::string::npos) << "row 25 is clipped";
    }
    auto after = files_of(site.bbs.path);
    if (!c.touched) {
      EXPECT_EQ(after, before);
    }
  }
}

TEST(Door, ABadDropFileIsOneLineOnStandardErrorAndNothingIsTouched) {
  BbsDirectory site;
  ASSERT_EQ(write_from(site, older_newsletter(), "--overwrite"), 0);
  Caller caller{"Y", 0, false, 10};
  site.bbs.write("DOOR32.SYS", "");
  const auto before = files_of(site.bbs.path);
  const DoorRun run = run_door(site.bbs.path, [](int) { return door32("2", 9, 30, 1); }, false, kSysop, caller);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "kavorn: DOOR32.SYS:2: the connection 9 is not an open socket\n");
  EXPECT_EQ(run.caller_saw, "");
  EXPECT_EQ(files_of(site.bbs.path), before);
}

}  // namespace
