// The one seam between the program and the outside: a real terminal or a
// test double. Everything else goes through the console model.
#pragma once

#include <string_view>

#include "console/screen.h"

// Key codes, as read_key gives them:
//   0 to 255            a key as typed: a character, a control key (Ctrl-A is 1, Enter 13,
//                       Backspace 8, ESC 27), or 0 and then the scan code of an extended key;
//   kTextKey + b        a character whose code page 437 byte b (1-31 or 127) is also a control
//                       key's code, arrived as text (its glyph, ☺ for 1): it is stored and shown,
//                       never acts as that control key;
//   kPastedKey + code   either of the above, arrived inside a bracketed paste (a one-key
//                       question takes no answer from a paste).
// The low byte of a code other than an extended key's is the character that is stored.
inline constexpr int kTextKey = 0x100;
inline constexpr int kPastedKey = 0x200;
inline constexpr int kBreakKey = -1;  // read_key's answer for Ctrl-Break (a signal or the end of input)

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Waits for the next key code (above); an extended key comes as 0 and then its scan code.
  virtual int read_key() = 0;
  // Blocks for the given milliseconds.
  virtual void wait(int milliseconds) = 0;
  // Starts a tone at hz, or stops it for 0.
  virtual void tone(int hz) = 0;
  // Brings the terminal up to date with the model (once the program owns the screen).
  virtual void update(const Screen& screen) = 0;
  // Before the first clear screen, output goes straight out at the terminal's own cursor.
  virtual void write_through(std::string_view cp437_text, Attribute attribute) = 0;
  // True once Ctrl-Break has been asked for (a signal arrived or input ended).
  virtual bool break_requested() = 0;
  // While held (the bulletin pair is being written), Ctrl-Break and a stop wait: waits run their
  // whole time and break_requested stays false. Letting go lets them in; true when a break came
  // while they were held.
  virtual bool hold_breaks(bool held) { return !held && break_requested(); }
};
