/*
 * Starts programs as children, feeds them keys through a pipe or a pseudo-terminal, and measures
 * them with the steady clock and the kernel's resource usage. The interactive runs share one
 * pattern: read_some collects output until an expected text appears, write_keys answers it, the
 * output is read on towards its end, and finish reaps the child. That reading has to come before
 * the reaping, because a child blocked on a full pipe or terminal would never exit and finish
 * waits without a limit.
 */
#include "processes.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Limits each wait for the child, not the whole run: any output that arrives starts the time
// again.
constexpr int kTimeoutMs = 120000;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The environment a sysop's run has: the BBS directory and the identity settings.
void set_child_environment(const std::string& bbs_directory) {
  setenv("SFPATH", bbs_directory.c_str(), 1);
  setenv("KAVORN_SYSOP", "Dana Whitfield", 1);
  setenv("KAVORN_BBS", "The Harbour Light BBS", 1);
  setenv("ESCDELAY", "1", 1);
  setenv("TERM", "xterm-256color", 1);
  // Runs in the child after the fork, so neither the variables nor the directory change in the
  // benchmark itself.
  if (chdir(bbs_directory.c_str()) != 0) _exit(127);
}

// Replaces the child with the program at that path. execv does not search PATH, and a relative
// path is taken from the BBS directory, because set_child_environment has already changed to it.
[[noreturn]] void exec_kavorn(const std::string& kavorn, const std::vector<std::string>& parameters) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kavorn.c_str()));
  for (const std::string& p : parameters) argv.push_back(const_cast<char*>(p.c_str()));
  argv.push_back(nullptr);
  execv(kavorn.c_str(), argv.data());
  _exit(127);
}

// User plus system time: 1 s 250000 us and 0 s 500000 us give 1.75.
double cpu_seconds_of(const rusage& usage) {
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Reads what is there on fd into seen, waiting up to timeout_ms; false at its end.
bool read_some(int fd, std::string& seen, int timeout_ms) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) throw std::runtime_error("kavorn did not answer in time");
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  // Nothing was read but the stream is still open, so the caller simply tries again.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  // A closed pipe reads as 0, while a Linux pseudo-terminal whose other side is closed fails with
  // EIO; both count as the end.
  if (n <= 0) return false;
  seen.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// A partial write counts as a failure, so this is for short key strings; send_at_once is the one
// that copes with partial writes.
void write_keys(int fd, std::string_view keys) {
  if (write(fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    throw std::runtime_error("can't send keys to kavorn");
}

// Reads what fd is sent until it stays quiet for quiet_ms; the bytes read.
std::size_t drain_for(int fd, int quiet_ms, char* buffer, std::size_t size) {
  std::size_t total = 0;
  pollfd ready{fd, POLLIN, 0};
  // Each read restarts the quiet period: with quiet_ms 100 and output at 0, 80 and 160 ms, it
  // returns at about 260 ms.
  while (poll(&ready, 1, quiet_ms) > 0) {
    const ssize_t n = read(fd, buffer, size);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

// Each key once the terminal has been sent something after the one before; a key that draws
// nothing is passed after a second (the benchmark's typing keys all draw).
void type_one_at_a_time(int terminal, const std::string& keys, TypingRun& run, char* buffer, std::size_t size) {
  for (const char key : keys) {
    write_keys(terminal, std::string_view(&key, 1));
    ++run.keys;
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 1000) <= 0) continue;
    // One read per key. What it leaves behind is still counted, by the read after a later key or
    // by the caller's last drain_for.
    const ssize_t n = read(terminal, buffer, size);
    if (n <= 0) throw std::runtime_error("the program ended while keys were typed");
    run.bytes_shown += static_cast<std::size_t>(n);
  }
}

// All the keys as fast as the terminal takes them, while what it is sent is read.
void send_at_once(int terminal, const std::string& keys, TypingRun& run, char* buffer, std::size_t size) {
  const int flags = fcntl(terminal, F_GETFL);
  // With a blocking descriptor, a long write could wait for the program to take keys while the
  // program waits for its screen output to be read, and neither would go on.
  fcntl(terminal, F_SETFL, flags | O_NONBLOCK);
  while (run.keys < keys.size()) {
    pollfd ready{terminal, POLLIN | POLLOUT, 0};
    if (poll(&ready, 1, kTimeoutMs) <= 0) throw std::runtime_error("the program stopped taking keys");
    if (ready.revents & POLLIN) {
      const ssize_t n = read(terminal, buffer, size);
      if (n > 0) run.bytes_shown += static_cast<std::size_t>(n);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        throw std::runtime_error("the program ended while keys were sent");
    }
    if (ready.revents & POLLOUT) {
      // run.keys is also the offset of the next key, so it must start at 0: if 600 of 1000 keys
      // are taken, the next write starts at key 600 and offers 400.
      const ssize_t n = write(terminal, keys.data() + run.keys, keys.size() - run.keys);
      if (n > 0) run.keys += static_cast<std::size_t>(n);
    }
  }
  // drain_for and read_some come next on this descriptor and get back the mode it had.
  fcntl(terminal, F_SETFL, flags);
}

// Reaps the child and gathers its figures. With timed_to_exit the clock stops here, once the child
// has been reaped; otherwise the caller's seconds are kept and start is ignored.
ChildRun finish(pid_t pid, Clock::time_point start, bool timed_to_exit, double seconds) {
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this child and the descendants it waited for, so earlier runs don't
  // add to it. A wait interrupted by a signal is repeated.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  ChildRun result;
  result.seconds = timed_to_exit ? seconds_since(start) : seconds;
  result.max_rss_kb = usage.ru_maxrss;
  result.cpu_seconds = cpu_seconds_of(usage);
  result.user_seconds = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// `program` with `parameters` on a new 80x25 pseudo-terminal, started in bbs_directory; its pid,
// and the terminal's side in `terminal`.
pid_t start_on_terminal(const std::string& program, const std::vector<std::string>& parameters,
                        const std::string& bbs_directory, int& terminal) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  // In the child, forkpty has already made the new terminal its standard input, output and error.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    set_child_environment(bbs_directory);
    exec_kavorn(program, parameters);
  }
  return pid;
}

}  // namespace

ChildRun run_kavorn_append(const std::string& launch, const std::string& kavorn, const std::string& bbs_directory) {
  int keys[2], screen[2], report[2];
  if (pipe(keys) != 0 || pipe(screen) != 0 || pipe(report) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(keys[0], 0);
    dup2(screen[1], 1);
    // This must come after the other two: if the six pipe ends are 3 to 8, keys[0] is 3 and is
    // replaced here, after its copy to 0 was made. The loop then closes 4 to 8 and leaves 3, now
    // the report, open.
    dup2(report[1], 3);
    for (int fd : {keys[0], keys[1], screen[0], screen[1], report[0], report[1]})
      if (fd > 3) close(fd);
    set_child_environment(bbs_directory);
    exec_kavorn(launch, {kavorn});
  }
  // The parent has to drop its copies of the write ends, or screen and report would never reach
  // their end and the reading loops below would time out.
  close(keys[0]);
  close(screen[1]);
  close(report[1]);
  // The subject, then ESC on line 1: the main menu opens at once.
  write_keys(keys[1], "Years Of News\r\x1b");
  std::string seen;
  while (seen.find("Enter Your Choice") == std::string::npos)
    if (!read_some(screen[0], seen, kTimeoutMs)) throw std::runtime_error("kavorn ended before its menu");
  // Starting the clock only after the menu has appeared keeps the program's startup out of the
  // time.
  const Clock::time_point start = Clock::now();
  write_keys(keys[1], "A");
  while (read_some(screen[0], seen, kTimeoutMs)) {
  }
  close(keys[1]);
  close(screen[0]);
  ChildRun result = finish(pid, start, true, 0);
  std::string told;
  while (read_some(report[0], told, kTimeoutMs)) {
  }
  close(report[0]);
  char* rest = nullptr;
  // finish measured the launcher, so its report replaces those figures: "5120 250000 800" means a
  // 5120 KB peak, 0.25 s of CPU and 800 KB of its own. An empty report gives zeros. user_seconds
  // stays as finish set it.
  result.max_rss_kb = std::strtol(told.c_str(), &rest, 10);
  result.cpu_seconds = static_cast<double>(std::strtol(rest, &rest, 10)) * 1e-6;
  result.own_kb = std::strtol(rest, nullptr, 10);
  return result;
}

ChildRun run_cat_and_sync(const std::vector<std::string>& from, const std::vector<std::string>& to) {
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // The paths are passed as $1 to $4, so spaces or quotes in them are not parsed by the shell;
    // the second "sh" is $0. Both vectors need two entries. sync -f flushes the whole file system
    // that holds $4.
    execl("/bin/sh", "sh", "-c", "cat \"$1\" > \"$3\" && cat \"$2\" > \"$4\" && sync -f \"$4\"", "sh",
          from[0].c_str(), from[1].c_str(), to[0].c_str(), to[1].c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return finish(pid, start, true, 0);
}

double seconds_to_delete(const std::vector<std::string>& files) {
  const Clock::time_point start = Clock::now();
  for (const std::string& file : files) unlink(file.c_str());
  return seconds_since(start);
}

ChildRun run_on_terminal(const std::string& kavorn, const std::vector<std::string>& parameters,
                         const std::string& bbs_directory, const std::string& text) {
  int terminal = -1;
  const Clock::time_point start = Clock::now();
  const pid_t pid = start_on_terminal(kavorn, parameters, bbs_directory, terminal);
  std::string seen;
  double seconds = 0;
  if (!text.empty()) {
    while (seen.find(text) == std::string::npos)
      if (!read_some(terminal, seen, kTimeoutMs)) throw std::runtime_error("kavorn ended before \"" + text + "\"");
    // Taken before the signal, so the time the program needs to shut down is not counted.
    seconds = seconds_since(start);
    kill(pid, SIGTERM);  // Ctrl-Break: it hands the terminal back and ends
  }
  while (read_some(terminal, seen, kTimeoutMs)) {
  }
  const ChildRun result = finish(pid, start, text.empty(), seconds);
  // Closed only after the child is reaped, since closing this side earlier would hang up its
  // terminal.
  close(terminal);
  return result;
}

// command must hold at least the program; the remaining words become its parameters.
TypingRun type_on_terminal(const std::vector<std::string>& command, const std::string& bbs_directory,
                           const std::vector<TypingStep>& prelude, const std::string& keys, Pace pace) {
  int terminal = -1;
  const pid_t pid =
      start_on_terminal(command[0], std::vector<std::string>(command.begin() + 1, command.end()), bbs_directory, terminal);
  std::string seen;
  for (const TypingStep& step : prelude) {
    while (seen.find(step.shown) == std::string::npos)
      if (!read_some(terminal, seen, kTimeoutMs)) throw std::runtime_error(command[0] + " ended before \"" + step.shown + "\"");
    // Text already read can't satisfy the next step, which has to find its own in later output.
    seen.clear();
    write_keys(terminal, step.keys);
  }
  TypingRun run;
  char buffer[65536];
  // Whatever the last step drew is not counted against the keys.
  drain_for(terminal, 100, buffer, sizeof buffer);
  if (pace == Pace::OneAtATime)
    type_one_at_a_time(terminal, keys, run, buffer, sizeof buffer);
  else
    send_at_once(terminal, keys, run, buffer, sizeof buffer);
  run.bytes_shown += drain_for(terminal, 200, buffer, sizeof buffer);  // the last keys' screens
  kill(pid, SIGTERM);
  seen.clear();
  // The measuring is over, so a timeout here does not throw the run away.
  try {
    while (read_some(terminal, seen, kTimeoutMs)) {
    }
  } catch (const std::runtime_error&) {
  }
  const ChildRun ended = finish(pid, Clock::now(), false, 0);
  close(terminal);
  run.cpu_seconds = ended.cpu_seconds;
  run.user_seconds = ended.user_seconds;
  run.status = ended.status;
  return run;
}

ChildRun run_direct_dd(const std::string& directory, std::size_t bytes) {
  const std::string target = directory + "/DISK.DD";
  // Rounded up to whole 1 MiB blocks, as direct writes need aligned sizes: 1 byte gives 1, 1 MiB
  // gives 1, and 1 MiB plus a byte gives 2.
  const std::string count = "count=" + std::to_string((bytes + (1u << 20) - 1) >> 20);
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("dd", "dd", "if=/dev/zero", ("of=" + target).c_str(), "bs=1M", count.c_str(), "oflag=direct",
           "conv=fsync", static_cast<char*>(nullptr));
    _exit(127);
  }
  const ChildRun result = finish(pid, start, true, 0);
  // Deleted after the clock has stopped, so the delete is not part of the time.
  unlink(target.c_str());
  return result;
}

void settle_disk(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // syncfs flushes the entire file system the descriptor lies on, so opening the directory
  // read-only is enough. If it can't be opened, nothing is flushed.
  syncfs(fd);
  close(fd);
}
