// What the sysop's terminal is: the character set it speaks and what it can do, found once at
// start-up. Only the renderer and the key decoder read it.
#pragma once

#include <array>
#include <cstdint>

// The character set of the terminal, for the glyphs it is sent and the keys it sends.
enum class TerminalCharset : std::uint8_t {
  kUtf8,    // glyphs and keys as UTF-8
  kCp437,   // glyphs 0x20-0xFF as their own bytes, keys 0x80-0xFF as code page 437 (BBS terminals)
  kLocale,  // another locale's character set: each glyph in it where it has one, else an ASCII stand-in
  kAscii,   // ASCII stand-ins for every glyph beyond ASCII
};

// How the terminal's key bytes become code page 437 characters.
struct KeyCharset {
  TerminalCharset charset = TerminalCharset::kUtf8;
  // For kLocale and kAscii: the code page 437 byte that each terminal byte 0x80-0xFF stands for
  // (high_bytes[b - 0x80]), or -1 where code page 437 lacks it. Built once at start-up.
  std::array<std::int16_t, 128> high_bytes{};
};
