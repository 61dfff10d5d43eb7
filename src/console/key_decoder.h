// Turns the bytes a terminal sends for keys into the PC's key codes: plain
// bytes, code page 437 characters from the terminal's character set, and the
// escape sequences of xterm, VT220, rxvt, the Linux console, tmux and screen as
// extended keys. Terminal strings (OSC, DCS, APC, PM, SOS) and sequences of any
// length are read to their end and dropped whole; a bracketed paste is decoded
// as text.
// The key codes it gives are those of the console backend (backend.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/terminal_profile.h"

enum class KeyDecodeOutcome {
  kKey,          // a key: `key` (and `scan_code` when `key` is 0)
  kNeedMore,     // the bytes so far begin a key; more must be read
  kDrop,         // not a key this program knows: the first `length` bytes are dropped whole
  kStringStart,  // the first `length` bytes open a terminal string, dropped to its end (BEL or ST)
  kLongSequence, // the first `length` bytes are a sequence too long for a key, dropped to its end
  kPasteStart,   // the first `length` bytes are the paste's opening marker
  kPasteEnd,     // the first `length` bytes are the paste's closing marker
};

struct KeyDecodeResult {
  KeyDecodeOutcome outcome = KeyDecodeOutcome::kNeedMore;
  std::size_t length = 0;  // bytes the key or the dropped sequence takes
  int key = 0;             // key code (see above, kPastedKey aside), or 0 for an extended key
  int scan_code = 0;       // the extended key's PC scan code
};

// Says what the keyboard bytes at the start of `bytes` are. With `more_may_come` false the escape
// delay has passed without a further byte: a lone ESC is the ESC key and a cut-off sequence is dropped.
// Inside a paste a line break is Enter, every escape sequence and other control byte is dropped, and
// only the closing marker ends it.
KeyDecodeResult decode_key(std::string_view bytes, bool more_may_come, const KeyCharset& charset = {},
                           bool in_paste = false);

inline constexpr int kDefaultEscapeDelayMs = 50;
// A paste that sends no byte for this long is over, whether or not its closing marker comes.
inline constexpr int kPasteIdleMs = 1000;

// The escape delay in milliseconds from the ESCDELAY setting: a whole number, else the default.
int escape_delay_from(const char* setting);

inline constexpr int kNoByte = -1;    // a byte source's answer when nothing came within the timeout
inline constexpr int kInputEnd = -2;  // its answer when the keyboard has ended or Ctrl-Break was asked for

// Gives the next keyboard byte (0 to 255), kNoByte after timeout_ms (-1 waits as long as it takes),
// or kInputEnd.
using ByteSource = std::function<int(int timeout_ms)>;

// What is being dropped to its end, across reads.
enum class KeySkip { kNothing, kString, kSequence };

struct KeyReader {
  std::string pending;                         // bytes read but not yet decoded
  int escape_delay_ms = kDefaultEscapeDelayMs; // how long an ESC waits for the rest of a sequence
  int scan_code_due = -1;                      // the second code of an extended key, for the next read
  KeyCharset charset;                          // how the terminal's key bytes become characters
  bool in_paste = false;                       // between the paste's markers
  bool paste_after_cr = false;                 // the last pasted key was a CR's Enter: an LF next belongs to it
  KeySkip skipping = KeySkip::kNothing;        // a terminal string or long sequence not yet ended
};

// The next key code (see above; an extended key is 0 and then its scan code at the next read), or
// kBreakKey (-1) when input has ended.
int next_key(KeyReader& reader, const ByteSource& source);
