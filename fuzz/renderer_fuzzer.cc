// The renderer over arbitrary screens, terminal sizes and kinds of terminal. Input: two bytes
// choose the terminal (its character set and which sequences it has), a third its size and
// bracketed paste, a fourth how much text goes straight out first, in the shell's flow, before
// the program owns the screen; then each step is an operation byte and its operands: cells
// changed, the cursor moved, shown or hidden, a resize, or an update. After every update the small
// terminal of the tests, which understands only what that kind of terminal offers, must show the
// model (or the notice, when it is too small), never have scrolled, and never have been sent a
// byte it doesn't understand: no invalid UTF-8, no C1 control, no C0 control outside the
// renderer's own moves. The glyph each cell must show comes from the one code page 437 table and
// the character set alone, never from the profile's copy of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/renderer.h"
#include "console/terminal_profile.h"
#include "fuzz_support.h"
#include "support/terminal_emulator.h"

namespace {

// The input, read byte by byte; zeros once it has run out.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  int next() { return at < size ? data[at++] : 0; }
};

constexpr TerminalSize kSizes[] = {{80, 25}, {80, 24}, {81, 26}, {100, 30}, {70, 20}, {79, 25},
                                   {40, 10}, {80, 60}, {120, 25}, {200, 24}, {1, 1}, {81, 24}};

// A kind of terminal from sixteen bits: each names a capability it has or lacks.
TerminalCapabilities capabilities_from(int bits) {
  auto has = [bits](int bit) { return (bits >> bit & 1) != 0; };
  TerminalCapabilities c;
  c.colors = has(0) ? (has(1) ? 16 : 8) : 0;
  c.blink = has(2);
  c.bold = has(3);
  c.attributes_off = has(4);
  c.clear = !has(5);
  c.clear_short = has(6);
  c.erase_characters = has(7);
  c.save_restore = has(8);
  c.cursor_hide = has(9);
  c.cursor_shape = has(10);
  c.autowrap_control = has(11);
  c.late_wrap = has(12);
  c.insert_character = has(13);
  const bool relative = !has(14), addressed = !has(15);
  c.line_feed = c.backspace = c.carriage_return = c.reverse_index = relative;
  c.cursor_up = c.cursor_down = c.cursor_forward = c.cursor_back = relative;
  c.column_address = c.row_address = addressed;
  if (!c.clear) c.colors = 0;  // a terminal that can't clear has no colors either
  return c;
}

// What such a terminal understands, written from the capabilities and apart from the renderer.
TerminalKind kind_of(const TerminalCapabilities& c, TerminalCharset charset, bool paste) {
  TerminalKind kind;
  kind.utf8 = charset == TerminalCharset::kUtf8;
  kind.c1_bytes = charset == TerminalCharset::kLocale || charset == TerminalCharset::kAscii;
  kind.automatic_margins = true;
  kind.late_wrap = c.late_wrap;
  auto offer = [&kind](bool has, std::initializer_list<const char*> names) {
    if (has)
      for (const char* name : names) kind.offered.insert(name);
  };
  offer(true, {"H"});  // the bell is the tone's, never the renderer's
  offer(c.clear, {c.clear_short ? "J0" : "J2"});
  offer(c.erase_characters, {"X"});
  offer(c.insert_character, {"@"});
  offer(c.save_restore, {"ESC7", "ESC8"});
  offer(c.cursor_hide, {"?25h", "?25l"});
  offer(c.cursor_shape, {" q"});
  offer(c.autowrap_control, {"?7h", "?7l"});
  offer(paste, {"?2004h", "?2004l"});
  offer(c.line_feed, {"LF"});
  offer(c.backspace, {"BS"});
  offer(c.carriage_return, {"CR"});
  offer(c.reverse_index, {"ESCM"});
  offer(c.cursor_up, {"A"});
  offer(c.cursor_down, {"B"});
  offer(c.cursor_forward, {"C"});
  offer(c.cursor_back, {"D"});
  offer(c.column_address, {"G"});
  offer(c.row_address, {"d"});
  if (c.colors == 0) return kind;
  kind.offered.insert("SGR 0");
  for (int i = 0; i < 8; ++i) {
    kind.offered.insert("SGR " + std::to_string(30 + i));
    kind.offered.insert("SGR " + std::to_string(40 + i));
    if (c.colors == 16) kind.offered.insert("SGR " + std::to_string(90 + i));
  }
  offer(c.blink, {"SGR 5"});
  offer(c.blink && c.attributes_off && c.colors == 16, {"SGR 25"});
  offer(c.colors == 8 && c.bold, {"SGR 1"});
  return kind;
}

// What each code page 437 byte must show as on a terminal of the character set: its glyph from the
// one table where the set has it; else the profile's stand-in, which must be one printable byte.
GlyphTable reference_glyphs(TerminalCharset charset, const TerminalProfile& profile) {
  GlyphTable table;
  for (int b = 0; b < 256; ++b) {
    const std::string_view glyph = kCp437Glyphs[static_cast<std::size_t>(b)];
    const long cp = code_point_of_utf8(glyph);
    FUZZ_CHECK(cp >= 0, "the table's glyph of 0x%02X is no one UTF-8 character", b);
    std::string want;
    switch (charset) {
      case TerminalCharset::kUtf8: want = std::string(glyph); break;
      case TerminalCharset::kCp437:
        if (b >= 0x20 && b != 0x7F) want = std::string(1, static_cast<char>(b));
        break;
      case TerminalCharset::kLocale:  // ISO 8859-1: U+0020-U+007E and U+00A0-U+00FF are its bytes
        if ((cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp <= 0xFF)) want = std::string(1, static_cast<char>(cp));
        break;
      case TerminalCharset::kAscii:
        if (cp >= 0x20 && cp < 0x7F) want = std::string(1, static_cast<char>(cp));
        break;
    }
    if (want.empty()) {
      // A code page 437 terminal's stand-in is another of its glyphs; any other set's is ASCII.
      want = std::string(profile.glyphs[static_cast<std::size_t>(b)].view());
      const auto stand_in = want.size() == 1 ? static_cast<unsigned char>(want[0]) : 0;
      const bool printable = charset == TerminalCharset::kCp437 ? stand_in >= 0x20 && stand_in != 0x7F
                                                                : stand_in >= 0x20 && stand_in < 0x7F;
      FUZZ_CHECK(printable, "the stand-in for 0x%02X is no printable byte of the set", b);
    }
    table[static_cast<std::size_t>(b)] = want;
  }
  return table;
}

// Text written before the program owns the screen: in order, each byte's glyph, BS, LF and CR as
// themselves, the bell left out, and nothing else but color changes.
void check_write_through(std::string_view text, const std::string& out, bool utf8, const GlyphTable& glyphs,
                         const TerminalKind& kind) {
  std::size_t at = 0;
  for (const TerminalToken& t : terminal_tokens(out, utf8)) {
    if (t.kind == TerminalToken::kCsi && t.function == "m") continue;
    while (at < text.size() && text[at] == '\x07') ++at;
    FUZZ_CHECK(at < text.size(), "write-through sent %zu bytes more than its text", t.bytes.size());
    const auto byte = static_cast<unsigned char>(text[at++]);
    const std::string want = byte == 8 ? "\b" : byte == 10 ? "\n" : byte == 13 ? "\r" : glyphs[byte];
    FUZZ_CHECK(t.bytes == want, "write-through sent 0x%02X as %zu bytes, not its %zu", byte, t.bytes.size(),
               want.size());
    if (t.kind == TerminalToken::kText) {
      const std::string problem = text_token_problem(t.bytes, kind);
      FUZZ_CHECK(problem.empty(), "write-through sent %s for 0x%02X", problem.c_str(), byte);
    }
  }
  while (at < text.size() && text[at] == '\x07') ++at;
  FUZZ_CHECK(at == text.size(), "write-through left %zu bytes out", text.size() - at);
}

// A resize as a terminal does it: what it showed is anything now, its modes stay.
void resize(TerminalEmulator& vt, TerminalSize size) {
  vt.columns = size.columns;
  vt.rows = size.rows;
  vt.cells.assign(static_cast<std::size_t>(size.columns * size.rows), EmulatedCell{"#", 39, 49, false, false});
  vt.move(vt.x, vt.y);
}

void check_terminal(TerminalEmulator& vt, const Screen& screen, const TerminalProfile& profile, const GlyphTable& glyphs,
                    const std::string& out) {
  FUZZ_CHECK(vt.complaints.empty(), "%s after %zu bytes", vt.complaints.front().c_str(), out.size());
  FUZZ_CHECK(vt.scrolls == 0, "the terminal scrolled");
  const std::string difference = shown_difference(vt, screen, profile, &glyphs);
  FUZZ_CHECK(difference.empty(), "%s on a %dx%d terminal", difference.c_str(), vt.columns, vt.rows);
}

// One operation of the input on the screen, the terminal or both.
void step(Input& in, Screen& screen, TerminalPicture& picture, TerminalEmulator& vt, const TerminalProfile& profile,
          const GlyphTable& glyphs) {
  const int op = in.next();
  switch (op % 8) {
    case 0:
    case 1: {  // a run of cells
      const int start = in.next() * 8 % (kScreenColumns * kScreenRows);
      const int length = in.next() % 100;
      const auto attribute = static_cast<Attribute>(in.next());
      const int glyph = in.next();
      for (int i = 0; i < length && start + i < kScreenColumns * kScreenRows; ++i)
        screen.cells[static_cast<std::size_t>(start + i)] =
            Cell{static_cast<unsigned char>(op & 8 ? glyph : glyph + i * (op >> 4)), attribute};
      break;
    }
    case 2: {  // one cell
      const int at = (in.next() << 8 | in.next()) % (kScreenColumns * kScreenRows);
      screen.cells[static_cast<std::size_t>(at)] = Cell{static_cast<unsigned char>(in.next()), static_cast<Attribute>(in.next())};
      break;
    }
    case 3:  // the cursor
      screen.cursor_column = in.next() % kScreenColumns + 1;
      screen.cursor_row = in.next() % kScreenRows + 1;
      break;
    case 4:
      screen.cursor_shown = !screen.cursor_shown;
      if (op & 8) screen.cursor_start_line = 0;
      break;
    case 5: {  // a whole screen in one attribute, as a clear
      const auto attribute = static_cast<Attribute>(in.next());
      for (Cell& cell : screen.cells) cell = Cell{' ', attribute};
      break;
    }
    case 6: {  // a resize, drawn at once as the backend does
      const TerminalSize size = kSizes[in.next() % std::size(kSizes)];
      picture.size = size;
      picture.redraw_needed = true;
      resize(vt, size);
      [[fallthrough]];
    }
    case 7: {
      std::string out;
      render_screen(picture, screen, out);
      vt.feed(out);
      check_terminal(vt, screen, profile, glyphs, out);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const int kind_bits = in.next() << 8 | in.next();
  const int setup = in.next();
  const TerminalCharset charsets[] = {TerminalCharset::kUtf8, TerminalCharset::kCp437, TerminalCharset::kLocale,
                                      TerminalCharset::kAscii};
  const TerminalCharset charset = charsets[setup & 3];
  const bool paste = (setup & 4) != 0;
  static const TerminalProfile kLatin1 = make_terminal_profile(TerminalCharset::kLocale, "ISO-8859-1", {}, false);
  TerminalProfile profile = charset == TerminalCharset::kLocale
                                ? kLatin1
                                : make_terminal_profile(charset, "UTF-8", {}, false);
  profile.can = capabilities_from(kind_bits);
  profile.bracketed_paste = paste;
  const TerminalSize start = kSizes[(setup >> 3) % std::size(kSizes)];

  const GlyphTable glyphs = reference_glyphs(charset, profile);
  const TerminalKind kind = kind_of(profile.can, charset, paste);
  TerminalEmulator vt(start.columns, start.rows, kind);
  resize(vt, start);
  TerminalPicture picture;
  picture.profile = &profile;
  picture.size = start;
  vt.feed(paste_brackets_on(profile));

  // The start, in the shell's flow: the terminal wraps and scrolls by itself, and BS, LF and CR
  // go out whatever moves it offers.
  const int early = in.next();
  for (int piece = 0; piece < early % 8; ++piece) {
    const auto attribute = static_cast<Attribute>(in.next());
    std::string text;
    for (int n = in.next() % 64; n > 0 && in.more(); --n) text.push_back(static_cast<char>(in.next()));
    std::string out;
    render_write_through(picture, text, attribute, out);
    check_write_through(text, out, kind.utf8, glyphs, kind);
    vt.feed(out);
  }
  std::erase_if(vt.complaints, [](const std::string& c) {
    return c == "not offered: BS" || c == "not offered: LF" || c == "not offered: CR";
  });
  FUZZ_CHECK(vt.complaints.empty(), "the start: %s", vt.complaints.empty() ? "" : vt.complaints.front().c_str());
  vt.scrolls = 0;

  Screen screen;
  screen.owned = true;
  while (in.more()) step(in, screen, picture, vt, profile, glyphs);
  std::string out;
  render_screen(picture, screen, out);
  vt.feed(out);
  check_terminal(vt, screen, profile, glyphs, out);
  vt.feed(restore_sequence(picture) + paste_brackets_off(profile));
  FUZZ_CHECK(vt.complaints.empty(), "handing back: %s", vt.complaints.front().c_str());
  FUZZ_CHECK(vt.autowrap, "autowrap left off");
  FUZZ_CHECK(!vt.bracketed_paste, "bracketed paste left on");
  FUZZ_CHECK(!profile.can.cursor_hide || vt.cursor_visible, "the cursor left hidden");
  return 0;
}
