#include "console/terminal_backend.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

namespace {

// What the signal handlers share with the backend; the one global the program keeps, because a
// handler can reach nothing else.
struct SignalState {
  volatile std::sig_atomic_t break_signal = 0;  // SIGINT, SIGTERM, SIGHUP or SIGQUIT arrived: Ctrl-Break
  volatile std::sig_atomic_t resized = 0;       // SIGWINCH arrived
  volatile std::sig_atomic_t modes_changed = 0; // the terminal is in the program's modes: a crash must give them back
  int input_fd = -1;                            // the terminals whose modes a crash gives back
  int output_fd = -1;
  bool input_is_terminal = false;
  bool output_is_terminal = false;
  termios input_modes{};                        // their modes as found
  termios output_modes{};
};
SignalState g_signals;

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void on_break_signal(int) { g_signals.break_signal = 1; }
void on_resize_signal(int) { g_signals.resized = 1; }

// A crash: the fixed restore string and the modes as found, then the signal's own ending.
void on_fatal_signal(int signal_number) {
  if (g_signals.modes_changed) {
    ssize_t ignored = write(g_signals.output_fd, kEmergencyRestore.data(), kEmergencyRestore.size());
    (void)ignored;
    if (g_signals.output_is_terminal) tcsetattr(g_signals.output_fd, TCSANOW, &g_signals.output_modes);
    if (g_signals.input_is_terminal) tcsetattr(g_signals.input_fd, TCSANOW, &g_signals.input_modes);
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

sigset_t signals_held() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kBreakSignals) sigaddset(&set, s);
  sigaddset(&set, SIGWINCH);
  return set;
}

// Break signals and resizes are held back while the program works and let in only while it sleeps
// in pselect, so none can slip in between a check and the sleep.
void install_signal_handlers(SignalDispositions& before) {
  const sigset_t held = signals_held();
  struct sigaction action {};
  action.sa_mask = held;
  action.sa_handler = on_break_signal;
  std::size_t k = 0;
  for (int s : kBreakSignals) sigaction(s, &action, &before.actions[k++]);
  action.sa_handler = on_resize_signal;
  sigaction(SIGWINCH, &action, &before.actions[k++]);
  struct sigaction fatal {};
  sigemptyset(&fatal.sa_mask);
  fatal.sa_handler = on_fatal_signal;
  fatal.sa_flags = SA_RESETHAND;
  for (int s : kFatalSignals) sigaction(s, &fatal, &before.actions[k++]);
  // A vanished reader shows as EPIPE, which ends the run; a file size limit shows as EFBIG, a disk
  // write error, instead of killing the program with the terminal still in its modes.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before.actions[k++]);
  sigaction(SIGXFSZ, &ignore, &before.actions[k++]);
  sigprocmask(SIG_BLOCK, &held, &before.mask);
}

// Lets a held break signal in (its handler only notes it), then puts every disposition back.
void restore_signal_handlers(const SignalDispositions& before) {
  sigprocmask(SIG_SETMASK, &before.mask, nullptr);
  std::size_t k = 0;
  for (int s : kBreakSignals) sigaction(s, &before.actions[k++], nullptr);
  sigaction(SIGWINCH, &before.actions[k++], nullptr);
  for (int s : kFatalSignals) sigaction(s, &before.actions[k++], nullptr);
  sigaction(SIGPIPE, &before.actions[k++], nullptr);
  sigaction(SIGXFSZ, &before.actions[k++], nullptr);
}

bool break_signal_pending() {
  if (g_signals.break_signal) return true;
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return false;
  for (int s : kBreakSignals)
    if (sigismember(&pending, s) == 1) return true;
  return false;
}

// A resize held back while the program worked (or while keys were ready) is let in now; its
// handler notes it.
void let_held_resize_in() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0 || sigismember(&pending, SIGWINCH) != 1) return;
  sigset_t resize;
  sigemptyset(&resize);
  sigaddset(&resize, SIGWINCH);
  sigprocmask(SIG_UNBLOCK, &resize, nullptr);
  sigprocmask(SIG_BLOCK, &resize, nullptr);
}

TerminalSize size_of(int fd) {
  winsize ws{};
  TerminalSize size;
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
  }
  return size;
}

long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// No echo, no line editing, no signals from keys (Ctrl-C is byte 3), no XON/XOFF (Ctrl-S is a key),
// no CR to LF: every key reaches the program as the terminal sends it.
termios raw_input_modes(termios modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

}  // namespace

TerminalBackend::TerminalBackend(int input_fd, int output_fd)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      input_is_terminal_(isatty(input_fd) == 1),
      output_is_terminal_(isatty(output_fd) == 1) {
  if (input_is_terminal_ && tcgetattr(input_fd_, &input_modes_) != 0) input_is_terminal_ = false;
  if (output_is_terminal_ && tcgetattr(output_fd_, &output_modes_) != 0) output_is_terminal_ = false;
  g_signals.break_signal = 0;
  g_signals.resized = 0;
  g_signals.input_fd = input_fd_;
  g_signals.output_fd = output_fd_;
  g_signals.input_is_terminal = input_is_terminal_;
  g_signals.output_is_terminal = output_is_terminal_;
  g_signals.input_modes = input_modes_;
  g_signals.output_modes = output_modes_;
  install_signal_handlers(signals_before_);
  g_signals.modes_changed = 1;
  if (input_is_terminal_) {
    const termios raw = raw_input_modes(input_modes_);
    tcsetattr(input_fd_, TCSANOW, &raw);
  }
  if (output_is_terminal_) {
    // Without output processing LF is only a line feed, as on DOS, and the renderer's moves stay exact.
    termios modes{};
    if (tcgetattr(output_fd_, &modes) == 0) {
      modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      tcsetattr(output_fd_, TCSANOW, &modes);
    }
    picture_.size = size_of(output_fd_);
  } else if (input_is_terminal_) {
    picture_.size = size_of(input_fd_);
  }
  keys_.escape_delay_ms = escape_delay_from(std::getenv("ESCDELAY"));
}

TerminalBackend::~TerminalBackend() { restore(); }

void TerminalBackend::restore() {
  if (restored_) return;
  restored_ = true;
  std::string out = restore_sequence(picture_);
  // A cursor beyond a terminal smaller than the screen was never shown: the shell goes on from a
  // line of its own below the last row, not from wherever the terminal's cursor was left.
  if (picture_.owned && (last_screen_.cursor_row > picture_.size.rows ||
                         last_screen_.cursor_column > picture_.size.columns))
    out += "\x1b[" + std::to_string(picture_.size.rows) + ";1H\r\n";
  send(out);
  // Drained first, so the last bytes still go out without output processing.
  if (output_is_terminal_) tcsetattr(output_fd_, TCSADRAIN, &output_modes_);
  if (input_is_terminal_) tcsetattr(input_fd_, TCSADRAIN, &input_modes_);
  g_signals.modes_changed = 0;
  restore_signal_handlers(signals_before_);
}

bool TerminalBackend::break_requested() { return input_ended_ || break_signal_pending(); }

int TerminalBackend::read_key() {
  if (input_ended_ || g_signals.break_signal) return kBreakKey;
  return next_key(keys_, [this](int timeout_ms) { return next_byte(timeout_ms); });
}

int TerminalBackend::next_byte(int timeout_ms) {
  const long deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  for (;;) {
    const Wake wake = sleep_until(deadline, true);
    if (wake == Wake::kBreak) return kInputEnd;
    if (wake == Wake::kTimeout) return kNoByte;
    unsigned char byte = 0;
    const ssize_t n = ::read(input_fd_, &byte, 1);
    if (n == 1) {
      if (!input_is_terminal_) {
        // A script's lines end in LF (or CR LF): each line end is one Enter.
        const bool after_carriage_return = carriage_return_last_;
        carriage_return_last_ = byte == '\r';
        if (byte == '\n' && after_carriage_return) continue;
        if (byte == '\n') byte = '\r';
      }
      return byte;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The end of a pipe, or a terminal that has gone away (EIO): Ctrl-Break, at once.
    input_ended_ = true;
    return kInputEnd;
  }
}

TerminalBackend::Wake TerminalBackend::sleep_until(long deadline, bool want_input) {
  for (;;) {
    if (input_ended_ || g_signals.break_signal) return Wake::kBreak;
    let_held_resize_in();
    if (g_signals.resized) take_resize();
    timespec left{};
    timespec* limit = nullptr;
    if (deadline >= 0) {
      const long ms = std::max(0L, deadline - now_ms());
      left.tv_sec = ms / 1000;
      left.tv_nsec = (ms % 1000) * 1000000L;
      limit = &left;
    }
    sigset_t waking;
    sigprocmask(SIG_SETMASK, nullptr, &waking);
    for (int s : kBreakSignals) sigdelset(&waking, s);
    sigdelset(&waking, SIGWINCH);
    fd_set ready;
    FD_ZERO(&ready);
    if (want_input) FD_SET(input_fd_, &ready);
    const int n = pselect(want_input ? input_fd_ + 1 : 0, &ready, nullptr, nullptr, limit, &waking);
    if (n > 0) return Wake::kInput;
    if (n == 0) return Wake::kTimeout;
    if (errno == EINTR) continue;
    input_ended_ = true;
    return Wake::kBreak;
  }
}

void TerminalBackend::take_resize() {
  g_signals.resized = 0;
  picture_.size = size_of(output_is_terminal_ ? output_fd_ : input_fd_);
  picture_.redraw_needed = true;
  // Drawn at once: the program sleeps until the next key, and the screen must not stay torn till then.
  if (!picture_.owned) return;
  std::string out;
  render_screen(picture_, last_screen_, out);
  send(out);
}

void TerminalBackend::wait(int milliseconds) {
  const long deadline = now_ms() + std::max(0, milliseconds);
  while (sleep_until(deadline, false) == Wake::kInput) {
  }
}

void TerminalBackend::tone(int hz) {
  if (hz > 0) send("\a");
}

void TerminalBackend::update(const Screen& screen) {
  if (!screen.owned) return;
  last_screen_ = screen;
  std::string out;
  render_screen(picture_, screen, out);
  send(out);
}

void TerminalBackend::write_through(std::string_view cp437_text, Attribute attribute) {
  std::string out;
  render_write_through(picture_, cp437_text, attribute, out);
  send(out);
}

void TerminalBackend::send(std::string_view bytes) {
  std::size_t done = 0;
  while (!output_gone_ && done < bytes.size()) {
    const ssize_t n = ::write(output_fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd writable{output_fd_, POLLOUT, 0};
      poll(&writable, 1, 1000);
    } else {
      // The terminal has gone (EIO, EPIPE): nothing more can be shown, and the run ends as Ctrl-Break.
      output_gone_ = true;
      input_ended_ = true;
    }
  }
}
