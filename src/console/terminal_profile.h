// What the sysop's terminal is: the character set it speaks and what it can do, found once at
// start-up. Only the renderer and the key decoder read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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

// The bytes one glyph goes out as: at most a UTF-8 or multi-byte character.
struct GlyphBytes {
  std::array<char, 6> bytes{};
  std::uint8_t size = 0;
  std::string_view view() const { return {bytes.data(), size}; }
};

// Which of the sequences the renderer knows the terminal understands (ECMA-48 and VT100 forms).
struct TerminalCapabilities {
  int colors = 16;               // 16: bright colors as SGR 90-97; 8: bright as bold + 30-37; 0: no SGR at all
  bool bold = true;              // SGR 1, for the bright colors of an eight-color terminal
  bool blink = true;             // SGR 5
  bool attributes_off = true;    // SGR 25 ends blinking by itself; without it only SGR 0 does
  bool clear = true;             // CUP home and ED
  bool clear_short = false;      // the clear is ESC [ H ESC [ J rather than ESC [ H ESC [ 2 J
  bool erase_characters = true;  // ECH
  bool erase_line = false;       // EL, used only for a blank last cell where there is no ECH
  bool save_restore = true;      // DECSC and DECRC, with the colors
  bool cursor_hide = true;       // DECTCEM
  bool cursor_shape = true;      // DECSCUSR
  bool autowrap_control = true;  // DECAWM, so the last column never wraps
  bool late_wrap = true;         // writing the last column leaves the cursor there (no wrap yet)
  bool insert_character = true;  // ICH, for the last cell of a terminal that wraps by itself
  bool line_feed = true;         // LF moves down a row (away from the last row)
  bool backspace = true;         // BS moves left a column
  bool carriage_return = true;   // CR
  bool reverse_index = true;     // RI moves up a row (away from the first row)
  bool cursor_up = true;         // CUU
  bool cursor_down = true;       // CUD
  bool cursor_forward = true;    // CUF
  bool cursor_back = true;       // CUB
  bool column_address = true;    // CHA
  bool row_address = true;       // VPA
  int columns = 0;               // the size the terminal database gives, 0 when it gives none
  int rows = 0;
};

// Everything the renderer and the key decoder need to know about the terminal.
struct TerminalProfile {
  TerminalCharset charset = TerminalCharset::kUtf8;
  std::array<GlyphBytes, 256> glyphs{};  // what each code page 437 glyph goes out as
  TerminalCapabilities can;
  bool bracketed_paste = true;  // paste is bracketed while the program runs (terminfo's BE, or an unknown terminal)
  KeyCharset keys;
};

// The profile of the terminal the program runs on: the character set from KAVORN_CHARSET or the
// locale, the capabilities from TERM in the terminal database (xterm-compatible when it has no entry).
TerminalProfile terminal_profile_from_environment();

// A profile from its parts; `codeset` names the locale's character set for kLocale (for iconv).
TerminalProfile make_terminal_profile(TerminalCharset charset, std::string_view codeset,
                                      const TerminalCapabilities& can, bool bracketed_paste);

// The capabilities of TERM `name` from the terminal database; false when it has no entry for it
// (or the program was built without one), `can` then untouched.
bool terminfo_capabilities(const char* name, TerminalCapabilities& can, bool& bracketed_paste);

// True when the program was built with the terminal database (libtinfo); without it every
// terminal is taken as xterm-compatible.
bool terminal_profiles_from_terminfo();

// What every ANSI-BBS terminal a caller dials in with has, and nothing more: CUP, the four relative
// moves, ED 2, EL, SGR 0, 1, 5, 30-37 and 40-47 (bright as bold), the cursor's show and hide, and
// CR, LF and BS. No terminfo entry describes it. It wraps as soon as its last column is written, so
// the renderer never writes the last cell of its last row and, after writing its last column, takes
// the cursor's place as unknown (the next cell is reached by an absolute move). 80x25.
TerminalCapabilities ansi_bbs_capabilities();
// The profile of a door caller's ANSI-BBS terminal: code page 437 unless KAVORN_CHARSET says otherwise;
// no bracketed paste.
TerminalProfile ansi_bbs_profile_from_environment();

// The profile of an xterm-compatible UTF-8 terminal: what the renderer uses when given none.
const TerminalProfile& xterm_utf8_profile();

// The character set named by KAVORN_CHARSET ("utf-8", "cp437", "ascii"), or by a locale's codeset;
// false for a setting it does not know.
bool charset_from_setting(std::string_view setting, TerminalCharset& charset);
TerminalCharset charset_from_codeset(std::string_view codeset);

// Text in the locale's character set (identity settings, the base name on the command line) to
// code page 437: a character code page 437 lacks, and each byte that is not text in it, becomes '?'.
// The C locale's text is read as UTF-8, of which its ASCII is a part.
std::string cp437_from_locale_text(std::string_view text);
// The same for a named codeset.
std::string cp437_from_codeset_text(std::string_view text, std::string_view codeset);

// The ASCII stand-in of a code page 437 glyph, keeping its shape (+ - | for boxes, # for blocks).
char ascii_stand_in(unsigned char glyph);
// The glyph 0x20-0xFE that stands for a low glyph (0x00-0x1F, 0x7F) on a code page 437 terminal,
// which would act on those bytes instead of showing them.
unsigned char cp437_stand_in(unsigned char glyph);
