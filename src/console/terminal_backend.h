// The console backend for a real terminal: raw keyboard input decoded into PC
// key codes, the screen model rendered in the terminal's character set and the
// sequences it has, the bell for tones, real waits, Ctrl-Break from signals or
// the end of input, and a stop from the job control handed back and taken again.
// Standard input may also be a pipe, read byte by byte with the same decoding.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <cstdint>

#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/connection.h"
#include "console/key_decoder.h"
#include "console/renderer.h"

// The signal dispositions and mask as found, given back at the end.
struct SignalDispositions {
  std::array<struct sigaction, 14> actions{};  // break signals, SIGWINCH, fatal signals, SIGPIPE, SIGXFSZ, SIGTSTP, SIGCONT
  sigset_t mask{};
};

// Sets the terminal's modes on construction and gives them back on every way out: the destructor,
// restore(), a caught failure, and (through a handler) a crash.
class TerminalBackend : public ConsoleBackend {
 public:
  // For the terminal the environment names (TERM, the locale, KAVORN_CHARSET).
  TerminalBackend(int input_fd, int output_fd);
  TerminalBackend(int input_fd, int output_fd, const TerminalProfile& profile);
  // For a connection read and written through its hooks (a door's caller); `connection` outlives the backend.
  TerminalBackend(int input_fd, int output_fd, const TerminalProfile& profile, const ConnectionHooks* connection);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  int read_key() override;
  void wait(int milliseconds) override;
  void tone(int hz) override;
  void update(const Screen& screen) override;
  void write_through(std::string_view cp437_text, Attribute attribute) override;
  bool break_requested() override;
  bool hold_breaks(bool held) override;

  // Hands the terminal back to the shell: colors, cursor, autowrap and the terminal modes.
  // The last screen stays; the shell's prompt continues at the cursor. Safe to call twice.
  void restore();

 private:
  // The next keyboard byte within timeout_ms (-1: no limit), kNoByte or kInputEnd.
  int next_byte(int timeout_ms);
  enum class Wake { kInput, kTimeout, kBreak };
  // Sleeps until input is ready (when wanted), the deadline in monotonic ns (-1: none) or Ctrl-Break;
  // a resize meanwhile is drawn at once.
  Wake sleep_until(std::int64_t deadline, bool want_input);
  Wake sleep_holding_breaks(std::int64_t deadline);
  // Takes in a resize: the new size, and everything drawn afresh.
  void take_resize();
  // Puts the terminal into the program's modes (at the start, and again after a stop).
  void take_terminal();
  // Gives the terminal back as found, without ending anything; `move_after` goes out once the
  // colors are reset.
  void give_terminal_back(std::string_view move_after = "");
  // A stop asked for from outside: the terminal handed back, the program stopped; when it is
  // continued, the terminal taken again and the whole screen drawn.
  void stop_and_continue();
  // Continued after a stop (ours or another's): the program's modes again, and the whole screen.
  void take_continue();
  // The size the terminal reports; the database's when it reports none.
  TerminalSize terminal_size() const;
  // Sends the bytes in one write (through the connection's encoding); a terminal that is gone ends
  // the program as Ctrl-Break.
  void send(std::string_view bytes);
  // Writes the bytes as they are, every one of them.
  void send_raw(std::string_view bytes);
  // Cleans what was read from a connection; the keys left, and any size it reported taken in.
  std::size_t take_from_connection(std::size_t count);
  // The connection's moment to end the run (-1: none).
  std::int64_t connection_ends_at() const;
  // Brings the terminal up to date with the last screen given, if it is not yet.
  void draw();

  int input_fd_;
  int output_fd_;
  bool input_is_terminal_;
  bool output_is_terminal_;
  termios input_modes_{};        // the input terminal's modes as found
  termios output_modes_{};       // the output terminal's modes as found
  bool restored_ = false;        // restore() has run
  bool input_ended_ = false;     // the keyboard ended or the terminal went away
  bool breaks_held_ = false;     // the pair is being written: signals stay blocked, waits run out
  bool output_gone_ = false;     // writing to the terminal failed: nothing more is sent
  bool carriage_return_last_ = false;  // from a pipe: CR LF is one Enter
  TerminalProfile profile_;      // what the terminal is, found at start-up
  TerminalPicture picture_;      // what the terminal shows
  Screen last_screen_;           // the model as last given, drawn before the next wait for input
  bool draw_pending_ = false;    // last_screen_ has not been drawn yet: keys were waiting
  std::string drawn_;            // the bytes of the last drawing, kept for the next one's room
  // Keys read but not yet taken: all that was waiting is read at once, and the screen is drawn
  // only once none is left, so keys that come faster than they can be drawn are drawn together.
  std::array<unsigned char, 4096> input_{};
  std::size_t input_at_ = 0;
  std::size_t input_end_ = 0;
  sigset_t waking_{};            // the signal mask while sleeping: the held signals let in
  int signal_fd_ = -1;           // readable while a held signal is pending (Linux); -1: looked at every sleep
  KeyReader keys_;               // the key decoder's state
  SignalDispositions signals_before_;  // what the handlers replaced
  const ConnectionHooks* connection_ = nullptr;  // a door's connection, or none for a terminal
  std::int64_t last_key_ms_ = 0;         // when the last key came (or the run began), on the monotonic clock
};
