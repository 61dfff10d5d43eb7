#include "door/door.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "console/cp437.h"
#include "door/door_access.h"

namespace {

constexpr int kEscapeDelayMs = 250;  // an arrow key's bytes cross the internet

// Every byte goes out, whatever the connection takes at a time; false once it has gone.
bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd writable{fd, POLLOUT, 0};
      poll(&writable, 1, 1000);
    } else {
      return false;
    }
  }
  return true;
}

// Text of the program's own (UTF-8) as the caller's terminal shows it, each line ended by CR LF.
std::string caller_text(const DoorSession& door, std::string_view utf8, bool over_screen = false) {
  std::string shown;
  for (const char c : cp437_from_utf8(utf8)) {
    const auto glyph = static_cast<unsigned char>(c);
    // Over the last screen each line clears the rest of its row (EL, which every ANSI-BBS
    // terminal has), so no text of the screen is left behind it.
    if (glyph == '\n') shown += over_screen ? "\x1b[K\r\n" : "\r\n";
    else shown += door.profile.glyphs[glyph].view();
  }
  if (door.drop.socket < 0) return shown;
  std::string out;
  put_telnet_output(door.telnet, shown, out);
  return out;
}

// One line to the caller, on the connection the drop file names.
void tell_caller(const DoorSession& door, std::string_view line) {
  write_all(door.output_fd, caller_text(door, std::string(line) + "\n"));
}

bool same_file(int a, int b) {
  struct stat first {}, second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino && first.st_rdev == second.st_rdev;
}

// KAVORN_DOOR_IDLE: whole minutes, 1 or more; anything else is the default.
long idle_minutes() {
  const char* setting = std::getenv("KAVORN_DOOR_IDLE");
  if (setting == nullptr) return kDefaultIdleMinutes;
  char* end = nullptr;
  errno = 0;
  const long minutes = std::strtol(setting, &end, 10);
  if (errno != 0 || end == setting || *end != '\0' || minutes < 1 || minutes > 24 * 60) return kDefaultIdleMinutes;
  return minutes;
}

void make_hooks(DoorSession& door) {
  DoorSession* d = &door;
  ConnectionHooks& h = door.hooks;
  h.escape_delay_ms = kEscapeDelayMs;
  h.size = [d] { return door_terminal_size(*d); };
  if (door.drop.socket >= 0) {
    h.take_in = [d](unsigned char* bytes, std::size_t count, std::string& answer) {
      return take_telnet_input(d->telnet, bytes, count, answer);
    };
    h.put_out = [d](std::string_view bytes, std::string& out) { put_telnet_output(d->telnet, bytes, out); };
  } else {
    h.take_in = [d](unsigned char* bytes, std::size_t count, std::string&) {
      return take_door_enters(d->enter, bytes, count);
    };
  }
  h.ends_at = [d](std::int64_t last_key_ms) {
    d->last_key_ms = last_key_ms;
    const std::int64_t idle_end = last_key_ms + d->idle_ms;
    return d->ends_at_ms >= 0 && d->ends_at_ms < idle_end ? d->ends_at_ms : idle_end;
  };
  h.time_ran_out = [d] {
    d->ending = d->ends_at_ms >= 0 && monotonic_ms() >= d->ends_at_ms ? DoorSession::Ending::kTimeUp
                                                                       : DoorSession::Ending::kIdle;
  };
}

}  // namespace

TerminalSize door_terminal_size(const DoorSession& door) {
  TerminalSize size{kScreenColumns, kScreenRows};
  if (door.drop.page_length > kScreenRows) size.rows = door.drop.page_length;
  if (door.telnet.columns > 0) size.columns = std::min(door.telnet.columns, kScreenColumns);
  if (door.telnet.rows > 0) size.rows = door.telnet.rows;
  return size;
}

std::optional<int> open_door(const std::string& argument, DoorSession& door) {
  // A caller who hangs up shows as EPIPE, never as a signal that ends the program unsaved.
  std::signal(SIGPIPE, SIG_IGN);
  if (std::optional<std::string> fault = read_drop_file(argument, door.drop)) {
    std::fprintf(stderr, "%s\n", fault->c_str());
    return kBadDropFileStatus;
  }
  door.input_fd = door.drop.socket >= 0 ? door.drop.socket : STDIN_FILENO;
  door.output_fd = door.drop.socket >= 0 ? door.drop.socket : STDOUT_FILENO;
  door.profile = ansi_bbs_profile_from_environment();
  if (!caller_is_sysop(door.drop.real_name, door.drop.handle, std::getenv("KAVORN_SYSOP"),
                       std::getenv("KAVORN_DOOR_USERS"))) {
    tell_caller(door, "kavorn: the door is for the sysop");
    return kDoorRefusedStatus;
  }
  if (!door.drop.ansi) {
    tell_caller(door, "kavorn: the door needs an ANSI terminal");
    return kDoorRefusedStatus;
  }
  door.idle_ms = idle_minutes() * 60 * 1000;
  door.ends_at_ms = monotonic_ms() + std::int64_t{door.drop.seconds_left} * 1000;
  if (door.drop.socket >= 0) {
    door.descriptor_flags = fcntl(door.drop.socket, F_GETFD);
    door.status_flags = fcntl(door.drop.socket, F_GETFL);
    write_all(door.output_fd, telnet_opening(door.telnet));
  }
  make_hooks(door);
  door.open = true;
  return std::nullopt;
}

void close_door(DoorSession& door, const std::string& closing_words) {
  if (!door.open) return;
  door.open = false;
  std::string words;
  if (door.ending == DoorSession::Ending::kTimeUp) words += "kavorn: your time is up\n";
  if (door.ending == DoorSession::Ending::kIdle) {
    const std::int64_t minutes = door.idle_ms / 60000;
    words += "kavorn: no key for " + std::to_string(minutes) + (minutes == 1 ? " minute\n" : " minutes\n");
  }
  // Where standard error is the caller's own terminal, the caller has read those words already.
  if (!same_file(STDERR_FILENO, door.output_fd)) words += closing_words;
  if (!words.empty()) write_all(door.output_fd, caller_text(door, words, true));
  if (door.descriptor_flags >= 0) fcntl(door.drop.socket, F_SETFD, door.descriptor_flags);
  if (door.status_flags >= 0) fcntl(door.drop.socket, F_SETFL, door.status_flags);
}
