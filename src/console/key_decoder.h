// Turns the bytes a terminal sends for keys into the PC's key codes: plain
// bytes, code page 437 characters from UTF-8, and the escape sequences of
// xterm, VT220, rxvt, the Linux console, tmux and screen as extended keys.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "console/terminal_profile.h"

enum class KeyDecodeOutcome {
  kKey,       // a key: `key` (and `scan_code` when `key` is 0)
  kNeedMore,  // the bytes so far begin a key; more must be read
  kDrop,      // not a key this program knows: the first `length` bytes are dropped whole
};

struct KeyDecodeResult {
  KeyDecodeOutcome outcome = KeyDecodeOutcome::kNeedMore;
  std::size_t length = 0;  // bytes the key or the dropped sequence takes
  int key = 0;             // key code 1 to 255, or 0 for an extended key
  int scan_code = 0;       // the extended key's PC scan code
};

// Says what the keyboard bytes at the start of `bytes` are. With `more_may_come` false the escape
// delay has passed without a further byte: a lone ESC is the ESC key and a cut-off sequence is dropped.
KeyDecodeResult decode_key(std::string_view bytes, bool more_may_come);

inline constexpr int kDefaultEscapeDelayMs = 50;

// The escape delay in milliseconds from the ESCDELAY setting: a whole number, else the default.
int escape_delay_from(const char* setting);

inline constexpr int kNoByte = -1;    // a byte source's answer when nothing came within the timeout
inline constexpr int kInputEnd = -2;  // its answer when the keyboard has ended or Ctrl-Break was asked for

// Gives the next keyboard byte (0 to 255), kNoByte after timeout_ms (-1 waits as long as it takes),
// or kInputEnd.
using ByteSource = std::function<int(int timeout_ms)>;

struct KeyReader {
  std::string pending;                         // bytes read but not yet decoded
  int escape_delay_ms = kDefaultEscapeDelayMs; // how long an ESC waits for the rest of a sequence
  int scan_code_due = -1;                      // the second code of an extended key, for the next read
  KeyCharset charset;                          // how the terminal's key bytes become characters
};

// The next key code, 0 to 255 (an extended key is 0 and then its scan code at the next read), or
// kBreakKey (-1) when input has ended.
int next_key(KeyReader& reader, const ByteSource& source);
