/*
 * Translates between code page 437 bytes, Unicode code points and UTF-8, with one glyph table
 * serving both directions. Going out, a byte simply indexes the table. Coming in,
 * utf8_code_point_at decodes one character and cp437_from_unicode searches the table for it.
 * Failures travel as -1 until cp437_from_utf8 turns them into '?'.
 */
#include "console/cp437.h"

#include <cstdint>

// Shown as on a PC: the graphic glyphs of the control bytes included.
const std::array<std::string_view, 256> kCp437Glyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 0x00
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 0x10
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",  // 0x20
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",  // 0x30
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",  // 0x40
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 0x50
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",  // 0x60
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",  // 0x70
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 0x80
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 0x90
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // 0xA0
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // 0xB0
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // 0xC0
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // 0xD0
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // 0xE0
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",  // 0xF0
};

bool cp437_byte_acts(int byte) {
  return byte == 0x07 || byte == 0x08 || byte == 0x0A || byte == 0x0D || byte == 0x1A || byte == 0x1B;
}

int cp437_from_unicode(char32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  for (int b = 1; b < 256; ++b) {
    // Printable ASCII was answered above and acting bytes must not be produced from their glyphs.
    // 0x7F is still searched, because its glyph ⌂ lies outside ASCII.
    if ((b >= 0x20 && b < 0x7F) || cp437_byte_acts(b)) continue;
    std::string_view g = kCp437Glyphs[b];
    char32_t decoded = 0;
    const auto lead = static_cast<unsigned char>(g[0]);
    // The glyphs take at most three UTF-8 bytes, so two cases are enough. For é, bytes C3 A9 give
    // (3 << 6) | 0x29 = 0xE9, which is found at byte 0x82.
    if (lead >= 0xE0)
      decoded = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(g[1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(g[2]) & 0x3Fu);
    else if (lead >= 0xC0)
      decoded = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(g[1]) & 0x3Fu);
    if (decoded == code_point) return b;
  }
  return -1;
}

long utf8_code_point_at(std::string_view text, std::size_t& i) {
  // The caller must pass i below text.size(). Each path advances i by at least one, so a loop over
  // the text ends.
  const auto lead = static_cast<unsigned char>(text[i]);
  int extra;
  char32_t cp;
  if (lead < 0x80) {
    // An ASCII byte is a whole character by itself.
    ++i;
    return lead;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    extra = 1, cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    extra = 2, cp = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    extra = 3, cp = lead & 0x07u;
  } else {
    // This takes stray continuation bytes, C0 and C1, which could only start overlong forms, and
    // F5 and up, which would lie beyond U+10FFFF.
    ++i;
    return -1;
  }
  // The last byte needed is at i + extra, so it must lie inside the text. E2 98 at the end of a
  // text needs a third byte and fails.
  if (i + static_cast<std::size_t>(extra) >= text.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((c & 0xC0u) != 0x80u) {
      // Only the lead byte is passed over, so a good character after a broken one survives: C3 41
      // gives -1 and then 'A'.
      ++i;
      return -1;
    }
    cp = (cp << 6) | (c & 0x3Fu);
  }
  // A value below the minimum for its length is an overlong form: E0 80 AF decodes to 0x2F, under
  // 0x800, and is refused. Surrogates are refused as well.
  const char32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return static_cast<long>(cp);
}


long code_point_of_utf8(std::string_view utf8) {
  if (utf8.empty()) return -1;
  std::size_t i = 0;
  const long cp = utf8_code_point_at(utf8, i);
  // Leftover bytes mean more than one character: "ab" stops at i = 1 of 2 and gives -1.
  return i == utf8.size() ? cp : -1;
}

std::string cp437_from_utf8(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const long cp = utf8_code_point_at(utf8, i);
    const int b = cp < 0 ? -1 : cp437_from_unicode(static_cast<char32_t>(cp));
    // A valid character without a byte costs one '?', whatever its UTF-8 length: "é€" becomes 0x82
    // and '?'.
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

std::string utf8_from_cp437(std::string_view cp437) {
  std::string out;
  // The cast matters where char is signed, since bytes from 0x80 up would otherwise index below
  // the table.
  for (char c : cp437) out.append(kCp437Glyphs[static_cast<unsigned char>(c)]);
  return out;
}

std::string host_name_from_cp437(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Low bytes are copied as they are, unlike in utf8_from_cp437, where byte 1 would become ☺.
    if (byte < 0x80)
      out.push_back(c);
    else
      out.append(kCp437Glyphs[byte]);
  }
  return out;
}
