// Code page 437 and Unicode: the glyph of every byte, and the one table that
// says which characters code page 437 holds, for keys and settings alike.
#pragma once

#include <array>
#include <string>
#include <string_view>

// UTF-8 of the glyph each byte shows (0x00 shows as a blank).
extern const std::array<std::string_view, 256> kCp437Glyphs;

// True for the bytes that act on the screen, in the files or as keys (BEL, BS, LF, CR, the
// end-of-file 0x1A, ESC): typed or pasted as text their glyphs must not become those bytes.
bool cp437_byte_acts(int byte);

// The code page 437 byte of a Unicode character, or -1 when code page 437 does not hold it. U+0000 to
// U+007F are their own bytes; the glyphs of BEL, BS, LF, CR, 0x1A and ESC (• ◘ ◙ ♪ → ←) are not held,
// so that text never turns into a byte that acts.
int cp437_from_unicode(char32_t code_point);

// UTF-8 text to code page 437: a character it lacks, and each byte of invalid UTF-8, becomes '?'.
std::string cp437_from_utf8(std::string_view utf8);

// Decodes the UTF-8 character at text[i] and advances i past it; -1 (one byte passed over) for
// bytes that are not UTF-8.
long utf8_code_point_at(std::string_view text, std::size_t& i);
// The code point of text that is one whole UTF-8 character; -1 for anything else.
long code_point_of_utf8(std::string_view utf8);

// Code page 437 bytes to the UTF-8 of their glyphs.
std::string utf8_from_cp437(std::string_view cp437);

// A DOS name as the system names the file: bytes above 0x7F become the UTF-8 of their glyphs, the
// rest stay themselves (a name's ASCII, control bytes included, is the same on both sides).
std::string host_name_from_cp437(std::string_view name);
