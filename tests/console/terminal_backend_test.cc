#include "console/terminal_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>
#include <thread>

#include "console/console.h"
#include "support/test_run.h"

namespace {

// A pseudo-terminal: the program's side is `terminal`, the test types and reads on `keyboard`.
struct PseudoTerminal {
  // -1 means not open, and the destructor skips it. A test that closes a side itself must set it
  // back to -1, or the number would be closed twice.
  int keyboard = -1;
  int terminal = -1;
  PseudoTerminal() {
    keyboard = posix_openpt(O_RDWR | O_NOCTTY);
    // The terminal side can't be opened until grantpt and unlockpt have been called on the
    // keyboard side.
    grantpt(keyboard);
    unlockpt(keyboard);
    terminal = open(ptsname(keyboard), O_RDWR | O_NOCTTY);
    // Rows come first in winsize: 25 rows of 80 columns.
    winsize size{25, 80, 0, 0};
    ioctl(terminal, TIOCSWINSZ, &size);
  }
  ~PseudoTerminal() {
    if (terminal >= 0) close(terminal);
    if (keyboard >= 0) close(keyboard);
  }
  // ASSERT_EQ needs a function that returns void, and a failure here leaves only type(), not the
  // test that called it.
  void type(const std::string& bytes) const { ASSERT_EQ(write(keyboard, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // What the program has sent so far.
  std::string shown() const {
    std::string out;
    char buffer[4096];
    pollfd ready{keyboard, POLLIN, 0};
    // Output counts as finished after 50 ms of silence, so even an empty answer takes that long. A
    // read of 0 or less means the other side is gone.
    while (poll(&ready, 1, 50) > 0) {
      const ssize_t n = read(keyboard, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  termios modes() const {
    termios t{};
    tcgetattr(terminal, &t);
    return t;
  }
};

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

TEST(TerminalBackend, RawModeWhileRunningAndTheModesGivenBackAtTheEnd) {
  PseudoTerminal pty;
  const termios before = pty.modes();
  {
    TerminalBackend backend(pty.terminal, pty.terminal, xterm_utf8_profile());
    const termios raw = pty.modes();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    pty.type("a\x03\x13\r\x7f\x1b[A");
    EXPECT_EQ(backend.read_key(), 'a');
    EXPECT_EQ(backend.read_key(), 3) << "Ctrl-C is a key";
    EXPECT_EQ(backend.read_key(), 19) << "Ctrl-S reaches the program";
    EXPECT_EQ(backend.read_key(), 13);
    EXPECT_EQ(backend.read_key(), 8);
    EXPECT_EQ(backend.read_key(), 0);
    EXPECT_EQ(backend.read_key(), 72);
  }
  const termios after = pty.modes();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  // Bracketed paste on while running; nothing was drawn, so no colors or cursor to give back.
  EXPECT_EQ(pty.shown(), "\x1b[?2004h\x1b[?2004l");
}

TEST(TerminalBackend, AClosedTerminalEndsTheRunAtOnce) {
  PseudoTerminal pty;
  TerminalBackend backend(pty.terminal, pty.terminal, xterm_utf8_profile());
  close(pty.keyboard);
  pty.keyboard = -1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(backend.read_key(), kBreakKey);
  EXPECT_TRUE(backend.break_requested());
  // The break stays: a second read gives it again instead of waiting for a key. The time limit
  // covers both reads.
  EXPECT_EQ(backend.read_key(), kBreakKey);
  EXPECT_LT(elapsed_ms(start), 500);
}

TEST(TerminalBackend, WaitsReallySleepAndASignalCutsThemShort) {
  PseudoTerminal pty;
  TerminalBackend backend(pty.terminal, pty.terminal, xterm_utf8_profile());
  auto start = std::chrono::steady_clock::now();
  backend.wait(60);
  EXPECT_GE(elapsed_ms(start), 60);
  EXPECT_FALSE(backend.break_requested());
  // The backend must already exist here, as the default action of SIGTERM would end the test
  // process.
  std::raise(SIGTERM);  // held back until the program sleeps or reads keys
  start = std::chrono::steady_clock::now();
  backend.wait(5000);
  EXPECT_LT(elapsed_ms(start), 1000);
  EXPECT_TRUE(backend.break_requested());
  EXPECT_EQ(backend.read_key(), kBreakKey);
}

// Harmless signals (here a stream of resizes) wake a wait many times over; each time it sleeps again
// for what is left, and it must never end before its whole length has passed, whatever the phase of
// the millisecond it began in.
TEST(TerminalBackend, AWaitWokenOftenIsNeverShorterThanAsked) {
  PseudoTerminal pty;
  TerminalBackend backend(pty.terminal, pty.terminal, xterm_utf8_profile());
  const pthread_t waiter = pthread_self();
  std::atomic<bool> done = false;
  std::thread resizer([&] {
    while (!done) {
      pthread_kill(waiter, SIGWINCH);
      std::this_thread::sleep_for(std::chrono::microseconds(150));
    }
  });
  for (int i = 0; i < 40; ++i) {
    const int asked = 3 + i % 5;
    const auto start = std::chrono::steady_clock::now();
    backend.wait(asked);
    const auto slept = std::chrono::steady_clock::now() - start;
    EXPECT_GE(slept, std::chrono::milliseconds(asked))
        << "wait " << i << " of " << asked << " ms took "
        << std::chrono::duration_cast<std::chrono::microseconds>(slept).count() << " us";
  }
  done = true;
  resizer.join();
  EXPECT_FALSE(backend.break_requested());
}

TEST(TerminalBackend, AResizeRedrawsTheScreenAtOnce) {
  PseudoTerminal pty;
  TerminalBackend backend(pty.terminal, pty.terminal, xterm_utf8_profile());
  Console console{Screen{}, &backend, ""};
  clear_screen(console);
  write_text(console, "Hello");
  backend.update(console.screen);
  backend.wait(0);  // the screen goes out before any wait
  // This also empties the output, so that the checks below see only what the resizes send.
  EXPECT_EQ(pty.shown(), "\x1b[?2004h\x1b[?7l\x1b[0;37;40m\x1b[H\x1b[2JHello\x1b[3 q\x1b[?25h");
  winsize smaller{24, 80, 0, 0};
  ioctl(pty.terminal, TIOCSWINSZ, &smaller);
  std::raise(SIGWINCH);
  pty.type("k");
  // The redraw happens inside read_key, before the waiting key is returned. One row short of 25
  // still gets the screen and not the notice.
  EXPECT_EQ(backend.read_key(), 'k');
  EXPECT_EQ(pty.shown(), "\x1b[0;37;40m\x1b[H\x1b[2JHello") << "drawn again on 80x24";
  winsize tiny{10, 3, 0, 0};
  ioctl(pty.terminal, TIOCSWINSZ, &tiny);
  std::raise(SIGWINCH);
  pty.type("k");
  EXPECT_EQ(backend.read_key(), 'k');
  EXPECT_EQ(pty.shown(), "\x1b[0;37;40m\x1b[H\x1b[2J\x1b[?25lkav\r\n") << "the notice, clipped to 3 columns";
}

// Reads what the program sends until `expected` has come (or two seconds have passed).
std::string shown_until(const PseudoTerminal& pty, const std::string& expected) {
  // Counts bytes and doesn't compare them: wrong output of the same length ends the loop too, and
  // the caller's comparison reports it. Needed because the child may take longer to start than the
  // 50 ms that shown() waits.
  std::string out;
  const auto start = std::chrono::steady_clock::now();
  while (out.size() < expected.size() && elapsed_ms(start) < 2000) out += pty.shown();
  return out;
}

TEST(TerminalBackend, AStopFromOutsideHandsTheTerminalBackAndContinuingTakesItAgain) {
  PseudoTerminal pty;
  const termios before = pty.modes();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A job of its own, as a shell with job control starts it, so that the stop stops it.
    setpgid(0, 0);
    TerminalBackend backend(pty.terminal, pty.terminal, xterm_utf8_profile());
    Console console{Screen{}, &backend, ""};
    clear_screen(console);
    write_text(console, "Hello");
    backend.update(console.screen);
    // The child waits here through the stop and the continue, until Ctrl-Z is typed.
    const int key = backend.read_key();
    // _exit runs no destructors, so the terminal has to be given back by hand.
    backend.restore();
    _exit(key);
  }
  const std::string taken = "\x1b[?2004h\x1b[?7l\x1b[0;37;40m\x1b[H\x1b[2JHello\x1b[3 q\x1b[?25h";
  // Seeing the whole screen proves that the backend is running before the stop signal is sent.
  EXPECT_EQ(shown_until(pty, taken), taken);
  kill(child, SIGTSTP);
  int status = 0;
  // Without WUNTRACED, waitpid would wait for the child to end and not return when it stops.
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(pty.shown(), "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b[?2004l") << "colors, cursor, autowrap, paste";
  const termios stopped = pty.modes();
  EXPECT_EQ(stopped.c_lflag, before.c_lflag);
  EXPECT_EQ(stopped.c_iflag, before.c_iflag);
  EXPECT_EQ(stopped.c_oflag, before.c_oflag);
  kill(child, SIGCONT);
  EXPECT_EQ(shown_until(pty, taken), taken) << "the modes again, and the whole screen";
  EXPECT_EQ(pty.modes().c_lflag & (ECHO | ICANON | ISIG), 0u);
  pty.type("\x1a");  // Ctrl-Z typed is a key
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 26);
}

TEST(TerminalBackend, TheSizeIsTheWindowsAndTheDatabasesOnlyWhenThereIsNone) {
  TerminalProfile small_entry = xterm_utf8_profile();
  small_entry.can.columns = 70;
  small_entry.can.rows = 20;
  const std::string notice = "kavorn needs 80x25; this terminal is 70x20";
  {
    PseudoTerminal pty;  // reports 80x25
    TerminalBackend backend(pty.terminal, pty.terminal, small_entry);
    Console console{Screen{}, &backend, ""};
    clear_screen(console);
    backend.update(console.screen);
    EXPECT_EQ(pty.shown().find(notice), std::string::npos) << "the window's size stands";
  }
  int screen[2];
  ASSERT_EQ(pipe(screen), 0);
  int keys = open("/dev/null", O_RDONLY);
  {
    TerminalBackend backend(keys, screen[1], small_entry);  // a pipe reports no size
    Console console{Screen{}, &backend, ""};
    clear_screen(console);
    backend.update(console.screen);
  }
  // The read loop ends only when no write end is open. The backend is already gone, so everything
  // it sent is in the pipe.
  close(screen[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(screen[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  EXPECT_NE(out.find(notice), std::string::npos) << printable(out);
  close(screen[0]);
  close(keys);
}

// Keys that are all waiting (a paste, a slow link catching up) are each acted on, and the terminal is
// sent the screen after the last of them in one go: the bytes of one update from the screen before.
TEST(TerminalBackend, KeysWaitingTogetherAreAllTakenAndDrawnOnce) {
  PseudoTerminal pty;
  TerminalBackend backend(pty.terminal, pty.terminal, xterm_utf8_profile());
  Console console{Screen{}, &backend, ""};
  clear_screen(console);
  write_text(console, "Line: ");
  wait_ms(console, 0);
  const Screen before = console.screen;
  pty.shown();
  // 40 x's less two deletions leave 38, and the last DEL swaps the final e for E. The literal is
  // split before E because E is a hex digit and would be taken into the \x7f escape.
  pty.type(std::string(40, 'x') + "\x7f\x7f" + "the end of a long pasted line\x7f" "E\r");
  EXPECT_EQ(read_line(console), std::string(38, 'x') + "the end of a long pasted linE");
  wait_ms(console, 0);
  TerminalPicture picture;
  std::string expected;
  // The first render only brings the picture to the earlier screen, and its bytes are thrown away.
  // The second gives the difference between the two screens, which is all the backend may send.
  render_screen(picture, before, expected);
  expected.clear();
  render_screen(picture, console.screen, expected);
  EXPECT_EQ(pty.shown(), expected);
}

TEST(TerminalBackend, KeysFromAPipeEndInCtrlBreakAndLineEndsAreEnter) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  const std::string script = "ab\ncd\r\n\x1b";
  ASSERT_EQ(write(keys[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
  // With the write end closed, the reader meets the end of input after the last byte, which
  // read_key reports as kBreakKey.
  close(keys[1]);
  int screen = open("/dev/null", O_WRONLY);
  {
    TerminalBackend backend(keys[0], screen);
    std::vector<int> got;
    for (int key; (key = backend.read_key()) != kBreakKey;) got.push_back(key);
    // A lone \n and the pair \r\n each give one Enter (13), and an ESC with nothing after it is
    // the Escape key, 27.
    EXPECT_EQ(got, (std::vector<int>{'a', 'b', 13, 'c', 'd', 13, 27}));
  }
  close(keys[0]);
  close(screen);
}

}  // namespace

// The backend looks only at the rows the console wrote since it last drew: what it sends must be,
// byte for byte, what a renderer that compares every cell sends, on a terminal of every kind of
// color (the eight-color one converts the colors only where it looks) and through wraps, scrolls,
// clears and the last cell.
TEST(TerminalBackend, ScreensAreSentAsARendererComparingEveryCellSendsThem) {
  std::vector<TerminalProfile> profiles = {xterm_utf8_profile()};
  // The eight-color terminal as the terminal database has it, where the build reads one.
  TerminalCapabilities ansi;
  bool paste = false;
  if (terminfo_capabilities("ansi", ansi, paste))
    profiles.push_back(make_terminal_profile(TerminalCharset::kCp437, "CP437", ansi, false));
  else
    EXPECT_FALSE(terminal_profiles_from_terminfo());
  using Step = void (*)(Console&);
  const Step steps[] = {
      [](Console& c) { write_text(c, "Hello"); },
      [](Console& c) {
        go_to(c, 70, 3);
        set_text_color(c, 14);
        write_text(c, "a wrapped line goes on below");
      },
      [](Console& c) {
        go_to(c, 5, 4);
        set_background(c, 1);
        clear_to_end_of_line(c);
      },
      [](Console& c) {
        set_text_color(c, 28);  // blinking
        go_to(c, 1, 25);
        write_text(c, "the last row\r\nscrolls the screen up");
      },
      [](Console& c) {
        go_to(c, 80, 25);
        write_char(c, 'Z');
      },
      [](Console& c) {
        go_to(c, 1, 2);
        write_text(c, "\b\b one \r two");
      },
      [](Console& c) {
        set_background(c, 0);
        set_text_color(c, 7);
        clear_screen(c);
        write_text(c, "cleared");
      },
  };
  for (const TerminalProfile& profile : profiles) {
    SCOPED_TRACE(profile.charset == TerminalCharset::kCp437 ? "ansi, cp437" : "xterm, UTF-8");
    PseudoTerminal pty;
    TerminalBackend backend(pty.terminal, pty.terminal, profile);
    Console console{Screen{}, &backend, ""};
    pty.shown();
    clear_screen(console);
    TerminalPicture every_cell;
    every_cell.profile = &profile;
    for (std::size_t k = 0; k < std::size(steps); ++k) {
      SCOPED_TRACE("step " + std::to_string(k + 1));
      steps[k](console);
      wait_ms(console, 0);
      std::string expected;
      render_screen(every_cell, console.screen, expected);
      EXPECT_EQ(printable(pty.shown()), printable(expected));
    }
  }
}
