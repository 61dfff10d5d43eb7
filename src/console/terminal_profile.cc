#include "console/terminal_profile.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "console/cp437.h"
#include "console/terminfo.h"

namespace {

// ASCII stand-ins for code page 437 0x80-0xFF, one per glyph, in the glyph's shape: letters lose
// their accents, boxes become + - | (= for double rules), blocks and shades become #.
constexpr std::string_view kAsciiStandIns =
    "CueaaaaceeeiiiAA"   // 0x80 Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "EaAooouuyOUcLYPf"   // 0x90 É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "aiounNao?--%%!<>"   // 0xA0 á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    "###|++++++|+++++"   // 0xB0 ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    "++++-++++++++=++"   // 0xC0 └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    "+++++++++++#####"   // 0xD0 ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    "aBGnSsutFTOd8fen"   // 0xE0 α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    "=+><||/~o..vn2# ";  // 0xF0 ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ (no-break space)
static_assert(kAsciiStandIns.size() == 128);

// The low glyphs a code page 437 terminal would take as controls, each shown as the nearest glyph
// it can show: 0x00-0x1F, then 0x7F.
constexpr unsigned char kLowGlyphStandIns[33] = {
    ' ',  'o',  'O',  'v',  '*',  '*',  '*',  0xF9,  // blank ☺ ☻ ♥ ♦ ♣ ♠ •
    0xDB, 'o',  0xDB, 'o',  '+',  'd',  'd',  '*',   // ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    '>',  '<',  '|',  '!',  'P',  'S',  0xDC, '|',   // ► ◄ ↕ ‼ ¶ § ▬ ↨
    '^',  'v',  '>',  '<',  0xC0, '-',  '^',  'v',   // ↑ ↓ → ← ∟ ↔ ▲ ▼
    '^',                                             // ⌂
};

GlyphBytes glyph_of(std::string_view bytes) {
  GlyphBytes g;
  g.size = static_cast<std::uint8_t>(std::min(bytes.size(), g.bytes.size()));
  std::memcpy(g.bytes.data(), bytes.data(), g.size);
  return g;
}

// `from` text converted to `to` by iconv; false when some of it can't be.
bool convert(iconv_t cd, std::string_view from, std::string& to) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string in(from);
  char out[32];
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = out;
  std::size_t out_left = sizeof out;
  if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) return false;
  if (iconv(cd, nullptr, nullptr, &out_at, &out_left) == static_cast<std::size_t>(-1)) return false;
  to.assign(out, static_cast<std::size_t>(out_at - out));
  return true;
}

// True for converted bytes a terminal shows rather than acts on.
bool shows_as_text(std::string_view bytes) {
  if (bytes.empty()) return false;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  // A lone byte 0x80-0x9F is a C1 control in the 8-bit character sets.
  return !(bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) >= 0x80 &&
           static_cast<unsigned char>(bytes[0]) < 0xA0);
}

void fill_glyphs(TerminalProfile& p, std::string_view codeset) {
  iconv_t to_locale = reinterpret_cast<iconv_t>(-1);
  if (p.charset == TerminalCharset::kLocale) to_locale = iconv_open(std::string(codeset).c_str(), "UTF-8");
  for (int g = 0; g < 256; ++g) {
    const auto glyph = static_cast<unsigned char>(g);
    const char stand_in[1] = {ascii_stand_in(glyph)};
    std::string converted;
    switch (p.charset) {
      case TerminalCharset::kUtf8:
        p.glyphs[glyph] = glyph_of(kCp437Glyphs[glyph]);
        break;
      case TerminalCharset::kCp437: {
        const char own[1] = {static_cast<char>(cp437_stand_in(glyph))};
        p.glyphs[glyph] = glyph_of({own, 1});
        break;
      }
      case TerminalCharset::kLocale:
        if (glyph >= 0x20 && glyph < 0x7F) {
          p.glyphs[glyph] = glyph_of({stand_in, 1});
        } else if (to_locale != reinterpret_cast<iconv_t>(-1) && convert(to_locale, kCp437Glyphs[glyph], converted) &&
                   shows_as_text(converted) && converted.size() <= GlyphBytes{}.bytes.size()) {
          p.glyphs[glyph] = glyph_of(converted);
        } else {
          p.glyphs[glyph] = glyph_of({stand_in, 1});
        }
        break;
      case TerminalCharset::kAscii:
        p.glyphs[glyph] = glyph_of({stand_in, 1});
        break;
    }
  }
  if (to_locale != reinterpret_cast<iconv_t>(-1)) iconv_close(to_locale);
}

void fill_key_bytes(TerminalProfile& p, std::string_view codeset) {
  p.keys.charset = p.charset;
  p.keys.high_bytes.fill(-1);
  if (p.charset != TerminalCharset::kLocale) return;
  iconv_t from_locale = iconv_open("UTF-8", std::string(codeset).c_str());
  if (from_locale == reinterpret_cast<iconv_t>(-1)) return;
  for (int b = 0x80; b < 0x100; ++b) {
    const char byte[1] = {static_cast<char>(b)};
    std::string utf8;
    if (!convert(from_locale, {byte, 1}, utf8)) continue;
    const long cp = code_point_of_utf8(utf8);
    const int cp437 = cp < 0 ? -1 : cp437_from_unicode(static_cast<char32_t>(cp));
    // A key byte that would become a control byte is no character: only a control key typed as such acts.
    if (cp437 >= 0x20 && cp437 != 0x7F) p.keys.high_bytes[static_cast<std::size_t>(b - 0x80)] = static_cast<std::int16_t>(cp437);
  }
  iconv_close(from_locale);
}

// The codeset of the locale the environment asks for; the program itself stays in the C locale.
std::string locale_codeset() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous = current != nullptr ? current : "C";
  std::string codeset = "ANSI_X3.4-1968";
  if (std::setlocale(LC_CTYPE, "") != nullptr) codeset = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, previous.c_str());
  return codeset;
}

// The name in upper case without - and _, so "utf-8", "UTF8" and "utf_8" are one.
std::string plain_name(std::string_view name) {
  std::string out;
  for (char c : name)
    if (c != '-' && c != '_') out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  return out;
}

// True when `value` is exactly `expected`.
bool capability_is(const char* name, std::string_view expected, int first = 0, int second = 0) {
  std::string value;
  return terminfo_string(name, value, first, second) && value == expected;
}

bool capability_holds(const char* name, std::string_view part) {
  std::string value;
  return terminfo_string(name, value) && value.find(part) != std::string::npos;
}

// Reads the loaded entry: for each sequence the renderer knows, whether the entry offers it.
TerminalCapabilities capabilities_of_entry() {
  TerminalCapabilities can;
  const bool reset = capability_holds("sgr0", "\x1b[m") || capability_holds("sgr0", "\x1b[0m") ||
                     capability_holds("sgr0", "\x1b[0;");
  const int colors = terminfo_number("colors");
  const bool ansi_colors = capability_is("setaf", "\x1b[31m", 1) && capability_is("setab", "\x1b[41m", 1);
  can.clear_short = capability_is("clear", "\x1b[H\x1b[J");
  can.clear = can.clear_short || capability_is("clear", "\x1b[H\x1b[2J");
  can.colors = !reset || !ansi_colors || !can.clear || colors < 8 ? 0 : colors >= 16 && capability_is("setaf", "\x1b[91m", 9) ? 16 : 8;
  can.bold = capability_is("bold", "\x1b[1m");
  can.blink = capability_is("blink", "\x1b[5m");
  can.attributes_off = false;
  can.erase_characters = capability_is("ech", "\x1b[5X", 5);
  can.save_restore = capability_is("sc", "\x1b" "7") && capability_is("rc", "\x1b" "8");
  can.cursor_hide = capability_holds("civis", "\x1b[?25l") && capability_holds("cnorm", "\x1b[?25h");
  can.cursor_shape = capability_is("Ss", "\x1b[3 q", 3);
  can.autowrap_control = capability_is("rmam", "\x1b[?7l") && capability_is("smam", "\x1b[?7h");
  can.late_wrap = terminfo_flag("xenl") || !terminfo_flag("am");
  can.insert_character = capability_is("ich", "\x1b[1@", 1) || capability_is("ich1", "\x1b[@");
  can.line_feed = capability_is("cud1", "\n") || capability_is("ind", "\n");
  can.backspace = capability_is("cub1", "\b");
  can.carriage_return = capability_is("cr", "\r");
  can.reverse_index = capability_is("ri", "\x1bM");
  can.cursor_up = capability_is("cuu", "\x1b[3A", 3) || capability_is("cuu1", "\x1b[A");
  can.cursor_down = capability_is("cud", "\x1b[3B", 3) || capability_is("cud1", "\x1b[B");
  can.cursor_forward = capability_is("cuf", "\x1b[3C", 3) || capability_is("cuf1", "\x1b[C");
  can.cursor_back = capability_is("cub", "\x1b[3D", 3) || capability_is("cub1", "\x1b[D");
  can.column_address = capability_is("hpa", "\x1b[10G", 9);
  can.row_address = capability_is("vpa", "\x1b[10d", 9);
  can.columns = std::max(0, terminfo_number("cols"));
  can.rows = std::max(0, terminfo_number("lines"));
  return can;
}

}  // namespace

char ascii_stand_in(unsigned char glyph) {
  if (glyph < 0x20 || glyph == 0x7F) return ascii_stand_in(cp437_stand_in(glyph));
  if (glyph < 0x80) return static_cast<char>(glyph);
  return kAsciiStandIns[glyph - 0x80];
}

unsigned char cp437_stand_in(unsigned char glyph) {
  if (glyph < 0x20) return kLowGlyphStandIns[glyph];
  if (glyph == 0x7F) return kLowGlyphStandIns[32];
  return glyph;
}

bool charset_from_setting(std::string_view setting, TerminalCharset& charset) {
  const std::string name = plain_name(setting);
  if (name == "UTF8") charset = TerminalCharset::kUtf8;
  else if (name == "CP437") charset = TerminalCharset::kCp437;
  else if (name == "ASCII") charset = TerminalCharset::kAscii;
  else return false;
  return true;
}

TerminalCharset charset_from_codeset(std::string_view codeset) {
  const std::string name = plain_name(codeset);
  if (name == "UTF8") return TerminalCharset::kUtf8;
  if (name == "CP437" || name == "IBM437" || name == "437") return TerminalCharset::kCp437;
  if (name == "ANSIX3.41968" || name == "ASCII" || name == "USASCII") return TerminalCharset::kAscii;
  return TerminalCharset::kLocale;
}

TerminalProfile make_terminal_profile(TerminalCharset charset, std::string_view codeset,
                                      const TerminalCapabilities& can, bool bracketed_paste) {
  TerminalProfile p;
  p.charset = charset;
  p.can = can;
  p.bracketed_paste = bracketed_paste;
  fill_glyphs(p, codeset);
  fill_key_bytes(p, codeset);
  return p;
}

bool terminfo_capabilities(const char* name, TerminalCapabilities& can, bool& bracketed_paste) {
  if (!terminfo_load(name)) return false;
  can = capabilities_of_entry();
  bracketed_paste = capability_is("BE", "\x1b[?2004h") && capability_is("BD", "\x1b[?2004l");
  terminfo_unload();
  return true;
}

bool terminal_profiles_from_terminfo() { return terminfo_built_in(); }

TerminalProfile terminal_profile_from_environment() {
  const std::string codeset = locale_codeset();
  TerminalCharset charset = charset_from_codeset(codeset);
  if (const char* setting = std::getenv("KAVORN_CHARSET"); setting != nullptr) charset_from_setting(setting, charset);
  TerminalCapabilities can;
  bool bracketed_paste = true;
  terminfo_capabilities(std::getenv("TERM"), can, bracketed_paste);
  return make_terminal_profile(charset, codeset, can, bracketed_paste);
}

TerminalCapabilities ansi_bbs_capabilities() {
  TerminalCapabilities can;
  can.colors = 8;
  can.bold = true;
  can.blink = true;
  can.attributes_off = false;
  can.clear = true;
  can.clear_short = false;
  can.erase_characters = false;
  can.erase_line = true;
  can.save_restore = false;
  can.cursor_hide = true;
  can.cursor_shape = false;
  can.autowrap_control = false;
  can.late_wrap = false;
  can.insert_character = false;
  can.reverse_index = false;
  can.column_address = false;
  can.row_address = false;
  can.columns = 80;
  can.rows = 25;
  return can;
}

TerminalProfile ansi_bbs_profile_from_environment() {
  TerminalCharset charset = TerminalCharset::kCp437;
  if (const char* setting = std::getenv("KAVORN_CHARSET"); setting != nullptr) charset_from_setting(setting, charset);
  return make_terminal_profile(charset, locale_codeset(), ansi_bbs_capabilities(), false);
}

const TerminalProfile& xterm_utf8_profile() {
  static const TerminalProfile profile = make_terminal_profile(TerminalCharset::kUtf8, "UTF-8", {}, true);
  return profile;
}

std::string cp437_from_codeset_text(std::string_view text, std::string_view codeset) {
  const TerminalCharset charset = charset_from_codeset(codeset);
  // Text in the C locale has no meaning beyond ASCII, which UTF-8 reads the same; settings made
  // for a UTF-8 session still come through.
  if (charset == TerminalCharset::kUtf8 || charset == TerminalCharset::kAscii) return cp437_from_utf8(text);
  if (charset == TerminalCharset::kCp437) return std::string(text);
  iconv_t to_utf8 = iconv_open("UTF-8", std::string(codeset).c_str());
  if (to_utf8 == reinterpret_cast<iconv_t>(-1)) return cp437_from_utf8(text);
  std::string utf8;
  for (std::size_t i = 0; i < text.size();) {
    // The longest run from i that converts (a character takes at most four bytes).
    std::string piece;
    std::size_t length = 1;
    while (length <= 4 && i + length <= text.size() && !convert(to_utf8, text.substr(i, length), piece)) ++length;
    if (length > 4 || i + length > text.size()) {
      utf8.push_back('?');
      ++i;
      continue;
    }
    utf8 += piece;
    i += length;
  }
  iconv_close(to_utf8);
  return cp437_from_utf8(utf8);
}

std::string cp437_from_locale_text(std::string_view text) { return cp437_from_codeset_text(text, locale_codeset()); }
