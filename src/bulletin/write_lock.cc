#include "bulletin/write_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "console/cp437.h"
#include "console/program_end.h"
#include "settings/dos_names.h"

namespace {

// The lock is looked at this often while another run holds it: its write step is short.
constexpr int kLockPollMs = 50;
// A run without screens says what it waits for once it has waited this long.
constexpr int kQuietWaitMs = 1000;

// The directory as the program names it, for standard error.
std::string shown_directory(const Run& run) {
  const std::string directory = run.setup.newsletter_directory.str();
  const std::size_t end = newsletter_directory_end(directory);
  return utf8_from_cp437(end == 0 ? std::string(".") : directory.substr(0, end));
}

void sleep_ms(int milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Waits until this run holds the lock: true when it does, false when the file system refuses locks.
bool wait_for_lock(Run& run, int fd) {
  int waited = 0;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      if (!run.ending.lock_refusal_told)
        run.ending.closing_words += "kavorn: " + shown_directory(run) + ": the file system refuses a lock (" +
                             std::strerror(errno) + "): runs on other machines are not kept apart\n";
      run.ending.lock_refusal_told = true;
      return false;
    }
    if (run.setup.screenless) {
      // flock records no owner: the directory is all there is to name.
      if (waited < kQuietWaitMs && waited + kLockPollMs >= kQuietWaitMs)
        std::fprintf(stderr, "kavorn: waiting for another run to finish writing the bulletins in %s\n",
                     shown_directory(run).c_str());
      sleep_ms(kLockPollMs);
    } else {
      pause_ms(run.console, kLockPollMs);
    }
    waited += kLockPollMs;
  }
}

}  // namespace

std::size_t newsletter_directory_end(const std::string& directory) {
  const std::size_t last = directory.find_last_of("\\/");
  return last == std::string::npos ? 0 : last + 1;
}

void open_newsletter_directory(Run& run) {
  if (run.newsletter_lock.opened) return;
  run.newsletter_lock.opened = true;
  const std::string directory = run.setup.newsletter_directory.str();
  if (directory.find('\0') != std::string::npos) return;
  DosDirectory news = open_dos_directory(std::string_view(directory).substr(0, newsletter_directory_end(directory)),
                                         NameText::kCp437, AT_FDCWD);
  if (news.dos_error == 0) run.newsletter_lock.fd = news.directory.release();
}

WriteStep::WriteStep(Run& r) : run(r) {
  // A break already noted acts before anything is looked at.
  if (run.console.backend->break_requested()) break_program(run.console);
  open_newsletter_directory(run);
  if (run.newsletter_lock.fd >= 0) locked = wait_for_lock(run, run.newsletter_lock.fd);
  run.console.backend->hold_breaks(true);
}

WriteStep::~WriteStep() {
  if (!active) return;
  if (locked) flock(run.newsletter_lock.fd, LOCK_UN);
  run.console.backend->hold_breaks(false);
}

void WriteStep::finish(bool pair_written) {
  active = false;
  if (locked) flock(run.newsletter_lock.fd, LOCK_UN);
  locked = false;
  if (!run.console.backend->hold_breaks(false)) return;
  if (!pair_written) {
    if (run.setup.screenless) throw ProgramEnd{255};
    break_program(run.console);
  }
  // Nothing is left to rescue, and a script that reads the status must not write the pair again.
  run.ending.newsletter_at_risk = false;
  run.ending.closing_words += kWrittenBeforeBreak;
  if (!run.setup.screenless) break_program(run.console);
}
