#include "console/terminal_backend.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#ifdef __linux__
#include <sys/signalfd.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <new>

namespace {

// What the signal handlers share with the backend; the one global the program keeps, because a
// handler can reach nothing else.
struct SignalState {
  volatile std::sig_atomic_t break_signal = 0;  // SIGINT, SIGTERM, SIGHUP or SIGQUIT arrived: Ctrl-Break
  volatile std::sig_atomic_t resized = 0;       // SIGWINCH arrived
  volatile std::sig_atomic_t stop = 0;          // SIGTSTP arrived: hand the terminal back and stop
  volatile std::sig_atomic_t continued = 0;     // SIGCONT arrived: take the terminal again
  volatile std::sig_atomic_t modes_changed = 0; // the terminal is in the program's modes: a crash must give them back
  int input_fd = -1;                            // the terminals whose modes a crash gives back
  int output_fd = -1;
  bool input_is_terminal = false;
  bool output_is_terminal = false;
  termios input_modes{};                        // their modes as found
  termios output_modes{};
  std::array<char, 64> emergency{};             // the bytes that hand this terminal back after a crash
  std::size_t emergency_size = 0;
};
SignalState g_signals;

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void on_break_signal(int) { g_signals.break_signal = 1; }
void on_resize_signal(int) { g_signals.resized = 1; }
void on_stop_signal(int) { g_signals.stop = 1; }
void on_continue_signal(int) { g_signals.continued = 1; }

// A crash: the fixed restore string and the modes as found, then the signal's own ending.
void on_fatal_signal(int signal_number) {
  if (g_signals.modes_changed) {
    ssize_t ignored = write(g_signals.output_fd, g_signals.emergency.data(), g_signals.emergency_size);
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
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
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
  // A stop from the job control hands the terminal back first; where stops were ignored, they stay so.
  sigaction(SIGTSTP, nullptr, &before.actions[k]);
  action.sa_handler = on_stop_signal;
  if (before.actions[k++].sa_handler != SIG_IGN) sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = on_continue_signal;
  sigaction(SIGCONT, &action, &before.actions[k++]);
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
  sigaction(SIGTSTP, &before.actions[k++], nullptr);
  sigaction(SIGCONT, &before.actions[k++], nullptr);
}

// Those of `which` that are pending, held back while the program worked, are let in now; their
// handlers note them (or, for a default action, it happens here).
void let_pending_in(const sigset_t& which) {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return;
  sigset_t arrived;
  sigemptyset(&arrived);
  for (int s = 1; s < NSIG; ++s)
    if (sigismember(&which, s) == 1 && sigismember(&pending, s) == 1) sigaddset(&arrived, s);
  if (sigisemptyset(&arrived)) return;
  sigprocmask(SIG_UNBLOCK, &arrived, nullptr);
  sigprocmask(SIG_BLOCK, &arrived, nullptr);
}

// Every signal held back while the program worked, or while keys were ready (a sleep that finds
// input waiting lets none in), is let in now.
void let_held_signals_in() { let_pending_in(signals_held()); }

// A descriptor that is readable while one of the held signals is pending, so that the sleep for
// keys tells of a signal held back even when keys are waiting too (a sleep that finds input lets
// none in): the signals are let in only when there are some, and a typed key costs no look at
// them of its own. Never read: the handlers still take the signals. -1 where there is none.
int held_signals_descriptor() {
#ifdef __linux__
  const sigset_t held = signals_held();
  const int fd = signalfd(-1, &held, SFD_NONBLOCK | SFD_CLOEXEC);
  // The sleep watches it with select, which reaches no descriptor from FD_SETSIZE on.
  if (fd >= FD_SETSIZE) {
    close(fd);
    return -1;
  }
  return fd;
#else
  return -1;
#endif
}

sigset_t only(int signal_number) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal_number);
  return one;
}

// The window size a terminal reports; false when it reports none.
bool window_size(int fd, TerminalSize& size) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  size.columns = ws.ws_col;
  size.rows = ws.ws_row;
  return true;
}

// In nanoseconds, so that a wait is never cut short by the milliseconds' rounding; 64-bit on every
// machine (a 32-bit long of milliseconds would run out after 24 days of uptime).
std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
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

std::int64_t monotonic_ms() { return now_ns() / 1'000'000; }

TerminalBackend::TerminalBackend(int input_fd, int output_fd)
    : TerminalBackend(input_fd, output_fd, terminal_profile_from_environment()) {}

TerminalBackend::TerminalBackend(int input_fd, int output_fd, const TerminalProfile& profile)
    : TerminalBackend(input_fd, output_fd, profile, nullptr) {}

TerminalBackend::TerminalBackend(int input_fd, int output_fd, const TerminalProfile& profile,
                                 const ConnectionHooks* connection)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      input_is_terminal_(isatty(input_fd) == 1),
      output_is_terminal_(isatty(output_fd) == 1),
      profile_(profile),
      connection_(connection),
      last_key_ms_(monotonic_ms()) {
  if (input_is_terminal_ && tcgetattr(input_fd_, &input_modes_) != 0) input_is_terminal_ = false;
  if (output_is_terminal_ && tcgetattr(output_fd_, &output_modes_) != 0) output_is_terminal_ = false;
  picture_.profile = &profile_;
  keys_.charset = profile_.keys;
  g_signals.break_signal = 0;
  g_signals.resized = 0;
  g_signals.stop = 0;
  g_signals.continued = 0;
  g_signals.input_fd = input_fd_;
  g_signals.output_fd = output_fd_;
  g_signals.input_is_terminal = input_is_terminal_;
  g_signals.output_is_terminal = output_is_terminal_;
  g_signals.input_modes = input_modes_;
  g_signals.output_modes = output_modes_;
  const std::string emergency = emergency_restore(profile_);
  g_signals.emergency_size = std::min(emergency.size(), g_signals.emergency.size());
  std::copy_n(emergency.begin(), g_signals.emergency_size, g_signals.emergency.begin());
  install_signal_handlers(signals_before_);
  signal_fd_ = held_signals_descriptor();
  sigprocmask(SIG_SETMASK, nullptr, &waking_);
  for (int s : kBreakSignals) sigdelset(&waking_, s);
  for (int s : {SIGWINCH, SIGTSTP, SIGCONT}) sigdelset(&waking_, s);
  take_terminal();
  keys_.escape_delay_ms = escape_delay_from(std::getenv("ESCDELAY"));
  if (connection_ != nullptr && connection_->escape_delay_ms >= 0) keys_.escape_delay_ms = connection_->escape_delay_ms;
}

void TerminalBackend::take_terminal() {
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
    send(paste_brackets_on(profile_));
  }
  picture_.size = terminal_size();
}

TerminalSize TerminalBackend::terminal_size() const {
  if (connection_ != nullptr && connection_->size) return connection_->size();
  TerminalSize size;
  if ((output_is_terminal_ && window_size(output_fd_, size)) || (input_is_terminal_ && window_size(input_fd_, size)))
    return size;
  if (profile_.can.columns > 0 && profile_.can.rows > 0) return TerminalSize{profile_.can.columns, profile_.can.rows};
  return size;
}

void TerminalBackend::give_terminal_back(std::string_view move_after) {
  // Only what the program changed is given back: a run that sent no color, cursor or autowrap
  // sequence (one that ends before its first screen, onto a pipe) writes none at its end either.
  const bool changed = picture_.attribute != -1 || picture_.cursor_visible != -1 || picture_.cursor_shape != -1 ||
                       picture_.autowrap_off;
  std::string out = changed ? restore_sequence(picture_) : std::string();
  out += move_after;
  if (output_is_terminal_) out += paste_brackets_off(profile_);
  send(out);
  // Drained first, so the last bytes still go out without output processing.
  if (output_is_terminal_) tcsetattr(output_fd_, TCSADRAIN, &output_modes_);
  if (input_is_terminal_) tcsetattr(input_fd_, TCSADRAIN, &input_modes_);
  g_signals.modes_changed = 0;
}

void TerminalBackend::stop_and_continue() {
  g_signals.stop = 0;
  give_terminal_back();
  struct sigaction stop_default {}, handler{};
  stop_default.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &stop_default, &handler);
  std::raise(SIGTSTP);
  // The stop takes effect here and the program goes on from here when it is continued.
  let_pending_in(only(SIGTSTP));
  sigaction(SIGTSTP, &handler, nullptr);
  let_pending_in(only(SIGCONT));
  g_signals.continued = 1;
}

TerminalBackend::~TerminalBackend() { restore(); }

void TerminalBackend::restore() {
  if (restored_) return;
  restored_ = true;
  // The screen given last goes out first; where memory has run out, the terminal is handed back all the same.
  try {
    draw();
  } catch (const std::bad_alloc&) {
  }
  // A cursor beyond a terminal smaller than the screen was never shown: the shell goes on from a
  // line of its own below the last row, not from wherever the terminal's cursor was left.
  std::string move;
  if (picture_.owned && !picture_.notice_shown &&
      (last_screen_.cursor_row > picture_.size.rows || last_screen_.cursor_column > picture_.size.columns))
    move = "\x1b[" + std::to_string(picture_.size.rows) + ";1H\r\n";
  // The colors go first, so the line the shell gets is in its own colors.
  give_terminal_back(move);
  if (signal_fd_ >= 0) close(signal_fd_);
  signal_fd_ = -1;
  restore_signal_handlers(signals_before_);
}

bool TerminalBackend::break_requested() { return !breaks_held_ && (input_ended_ || g_signals.break_signal); }

bool TerminalBackend::hold_breaks(bool held) {
  breaks_held_ = held;
  if (held) return false;
  // What arrived while the pair was written comes in now: the handlers only note it.
  let_held_signals_in();
  return break_requested();
}

int TerminalBackend::read_key() {
  if (input_ended_ || g_signals.break_signal) return kBreakKey;
  return next_key(keys_, [this](int timeout_ms) { return next_byte(timeout_ms); });
}

int TerminalBackend::next_byte(int timeout_ms) {
  const std::int64_t deadline = timeout_ms < 0 ? -1 : now_ns() + std::int64_t{timeout_ms} * 1'000'000;
  for (;;) {
    if (input_at_ == input_end_) {
      // No key is waiting: the sysop sees every key acted on before the program waits for more.
      draw();
      const Wake wake = sleep_until(deadline, true);
      if (wake == Wake::kBreak) return kInputEnd;
      if (wake == Wake::kTimeout) return kNoByte;
      const ssize_t n = ::read(input_fd_, input_.data(), input_.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        // The end of a pipe, or a terminal that has gone away (EIO): Ctrl-Break, at once.
        input_ended_ = true;
        return kInputEnd;
      }
      input_at_ = 0;
      input_end_ = static_cast<std::size_t>(n);
      if (connection_ != nullptr) {
        input_end_ = take_from_connection(input_end_);
        if (input_end_ == 0) continue;
        last_key_ms_ = monotonic_ms();
      }
    }
    unsigned char byte = input_[input_at_++];
    if (!input_is_terminal_) {
      // A script's lines end in LF (or CR LF): each line end is one Enter.
      const bool after_carriage_return = carriage_return_last_;
      carriage_return_last_ = byte == '\r';
      if (byte == '\n' && after_carriage_return) continue;
      if (byte == '\n') byte = '\r';
    }
    return byte;
  }
}

TerminalBackend::Wake TerminalBackend::sleep_until(std::int64_t deadline, bool want_input) {
  if (breaks_held_) return sleep_holding_breaks(deadline);
  for (;;) {
    if (input_ended_ || g_signals.break_signal) return Wake::kBreak;
    // A wait may have no time left, and a sleep that does not sleep lets nothing in.
    if (!want_input || signal_fd_ < 0) {
      let_held_signals_in();
      if (input_ended_ || g_signals.break_signal) return Wake::kBreak;
    }
    if (g_signals.stop) stop_and_continue();
    if (g_signals.continued) take_continue();
    if (g_signals.resized) take_resize();
    // The door's time left, or its time without a key, bounds every sleep.
    const std::int64_t ends_at_ms = connection_ends_at();
    const std::int64_t ends_at = ends_at_ms >= 0 ? ends_at_ms * 1'000'000 : -1;
    if (ends_at >= 0 && now_ns() >= ends_at) {
      if (connection_->time_ran_out) connection_->time_ran_out();
      input_ended_ = true;
      return Wake::kBreak;
    }
    const std::int64_t until = ends_at >= 0 && (deadline < 0 || ends_at < deadline) ? ends_at : deadline;
    timespec left{};
    timespec* limit = nullptr;
    if (until >= 0) {
      const std::int64_t ns = std::max<std::int64_t>(0, until - now_ns());
      left.tv_sec = static_cast<std::time_t>(ns / 1'000'000'000);
      left.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      limit = &left;
    }
    fd_set ready;
    FD_ZERO(&ready);
    int descriptors = 0;
    if (want_input) {
      FD_SET(input_fd_, &ready);
      descriptors = input_fd_ + 1;
      if (signal_fd_ >= 0) {
        FD_SET(signal_fd_, &ready);
        descriptors = std::max(descriptors, signal_fd_ + 1);
      }
    }
    const int n = pselect(descriptors, &ready, nullptr, nullptr, limit, &waking_);
    if (n > 0 && signal_fd_ >= 0 && FD_ISSET(signal_fd_, &ready)) {
      // Held back while keys were waiting: let in now, and the keys wait for them.
      let_held_signals_in();
      continue;
    }
    if (n > 0) return Wake::kInput;
    if (n == 0 && until != deadline) continue;
    if (n == 0) return Wake::kTimeout;
    if (errno == EINTR) continue;
    input_ended_ = true;
    return Wake::kBreak;
  }
}

// A wait while the pair is written: every signal stays blocked (a break, a stop, a resize are
// taken once it is whole), so nothing but the time ends it.
TerminalBackend::Wake TerminalBackend::sleep_holding_breaks(std::int64_t deadline) {
  sigset_t blocked;
  sigprocmask(SIG_SETMASK, nullptr, &blocked);
  for (;;) {
    const std::int64_t ns = deadline < 0 ? 0 : std::max<std::int64_t>(0, deadline - now_ns());
    timespec left{static_cast<std::time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    if (pselect(0, nullptr, nullptr, nullptr, &left, &blocked) == 0 || now_ns() >= deadline) return Wake::kTimeout;
  }
}

void TerminalBackend::take_continue() {
  g_signals.continued = 0;
  take_terminal();
  // Whatever the terminal showed while the program was stopped, it now shows nothing of the program's.
  TerminalPicture fresh;
  fresh.profile = &profile_;
  fresh.size = picture_.size;
  picture_ = fresh;
  if (!last_screen_.owned) return;
  draw_pending_ = true;
  draw();
}

void TerminalBackend::take_resize() {
  g_signals.resized = 0;
  picture_.size = terminal_size();
  picture_.redraw_needed = true;
  // Drawn at once: the program sleeps until the next key, and the screen must not stay torn till then.
  if (!picture_.owned) return;
  draw_pending_ = true;
  draw();
}

void TerminalBackend::wait(int milliseconds) {
  draw();
  const std::int64_t deadline = now_ns() + std::int64_t{std::max(0, milliseconds)} * 1'000'000;
  while (sleep_until(deadline, false) == Wake::kInput) {
  }
}

void TerminalBackend::tone(int hz) {
  if (hz == 0) return;
  draw();
  send("\a");
}

// Only noted: the terminal is brought up to date once no key is waiting, and before a wait, a tone and the end.
void TerminalBackend::update(const Screen& screen) {
  if (!screen.owned) return;
  // The console marks only what changed since it last handed the screen over, perhaps before it
  // was owned: the first owned screen is taken whole.
  if (last_screen_.owned) {
    take_changed_rows(last_screen_, screen);
  } else {
    last_screen_ = screen;
    last_screen_.rows_changed = kAllRows;
  }
  draw_pending_ = true;
}

void TerminalBackend::draw() {
  if (!draw_pending_) return;
  draw_pending_ = false;
  // While the notice is up the size is looked at again at each drawing: a run without a controlling
  // terminal (started by su -c, say) is sent no SIGWINCH, and must still come back once the sysop
  // has made the terminal large enough and pressed a key.
  if (picture_.notice_shown) {
    const TerminalSize size = terminal_size();
    if (size.columns != picture_.size.columns || size.rows != picture_.size.rows) {
      picture_.size = size;
      picture_.redraw_needed = true;
    }
  }
  drawn_.clear();
  render_changed_rows(picture_, last_screen_, last_screen_.rows_changed, drawn_);
  last_screen_.rows_changed = 0;
  send(drawn_);
}

void TerminalBackend::write_through(std::string_view cp437_text, Attribute attribute) {
  draw();
  std::string out;
  render_write_through(picture_, cp437_text, attribute, out);
  send(out);
}

void TerminalBackend::send(std::string_view bytes) {
  if (connection_ == nullptr || !connection_->put_out) {
    send_raw(bytes);
    return;
  }
  std::string out;
  connection_->put_out(bytes, out);
  send_raw(out);
}

std::size_t TerminalBackend::take_from_connection(std::size_t count) {
  if (!connection_->take_in) return count;
  std::string answer;
  const std::size_t keys = connection_->take_in(input_.data(), count, answer);
  send_raw(answer);
  if (connection_->size) {
    const TerminalSize size = connection_->size();
    if (size.columns != picture_.size.columns || size.rows != picture_.size.rows) take_resize();
  }
  return keys;
}

std::int64_t TerminalBackend::connection_ends_at() const {
  return connection_ != nullptr && connection_->ends_at ? connection_->ends_at(last_key_ms_) : -1;
}

void TerminalBackend::send_raw(std::string_view bytes) {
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
