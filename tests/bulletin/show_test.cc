// kavorn --show's text: a bulletin of three newsletters as each kind of terminal gets it (its
// character set, its colors or none, no other sequence) and as a pipe gets the plain one, without
// the BBS package's opening and closing bytes; control bytes as glyphs, the end at a 0x1A, and the
// same bytes however the file is cut into blocks.
#include "bulletin/show.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulletin/bulletin_layout.h"
#include "console/renderer.h"

namespace {

TerminalProfile profile_with(TerminalCharset charset, const char* codeset, int colors) {
  TerminalCapabilities can;
  can.colors = colors;
  return make_terminal_profile(charset, codeset, can, false);
}

// What show_block and finish_showing send for `bulletin`, given `block_size` bytes at a time.
std::string shown(const std::string& bulletin, const TerminalProfile& profile, bool color, bool to_terminal,
                  std::size_t block_size = 4096) {
  BulletinView view = bulletin_view(profile, color, to_terminal);
  std::string out;
  for (std::size_t at = 0; at < bulletin.size(); at += block_size)
    show_block(view, std::string_view(bulletin).substr(at, block_size), out);
  finish_showing(view, out);
  return out;
}

// One newsletter of each bulletin, cut down to a few lines of the same make: the opening line, the
// box in bright cyan, a text line with two control bytes in bright white, the footer in dark gray
// behind two blanks, and the closing line.
std::string color_newsletter(int n) {
  return "\x0C\x02\x03\r\n"
         "\x1B[0;1;36m\xC9\xCD\xBB\r\n"
         "\x1B[0;1;37m  News " + std::to_string(n) + " \x01\x07\r\n"
         "  \x1B[1;30m-=\xFE\r\n"
         "\x1B[0m\x10\r\n";
}
std::string plain_newsletter(int n) {
  return "\x0C\x02\x03\r\n\xC9\xCD\xBB\r\n  News " + std::to_string(n) + " \x01\x07\r\n  -=\xFE\r\n\x10\r\n";
}
// Three newsletters, then what a BBS never shows: the end-of-data byte and whatever follows it.
std::string pair_file(std::string (*newsletter)(int)) {
  return newsletter(3) + newsletter(2) + newsletter(1) + "\x1A" + newsletter(0);
}

TEST(Show, ThreeNewslettersOnEachKindOfTerminalAndOnAPipe) {
  const std::string color = pair_file(color_newsletter);
  const std::string plain = pair_file(plain_newsletter);
  struct Case {
    const char* what;
    TerminalProfile profile;
    bool color;
    bool to_terminal;
    std::string first, later;  // the bytes of the first newsletter and of each one after it
    std::string end;
  };
  const Case cases[] = {
      {"UTF-8, sixteen colors", profile_with(TerminalCharset::kUtf8, "UTF-8", 16), true, true,
       "\x1B[0;96;40m╔═╗\r\n\x1B[97m  News 3 ☺•\r\n  \x1B[90m-=■\r\n",
       "\x1B[96m╔═╗\r\n\x1B[97m  News # ☺•\r\n  \x1B[90m-=■\r\n", "\x1B[0m"},
      {"code page 437, eight colors (bright as bold)", profile_with(TerminalCharset::kCp437, "CP437", 8), true, true,
       "\x1B[0;1;36;40m\xC9\xCD\xBB\r\n\x1B[37m  News 3 o\xF9\r\n  \x1B[30m-=\xFE\r\n",
       "\x1B[36m\xC9\xCD\xBB\r\n\x1B[37m  News # o\xF9\r\n  \x1B[30m-=\xFE\r\n", "\x1B[0m"},
      {"ASCII, no colors", profile_with(TerminalCharset::kAscii, "ANSI_X3.4-1968", 0), true, true,
       "+=+\r\n  News 3 o.\r\n  -=#\r\n", "+=+\r\n  News # o.\r\n  -=#\r\n", ""},
      {"a pipe: the plain bulletin as UTF-8", xterm_utf8_profile(), false, false,
       "╔═╗\n  News 3 ☺•\n  -=■\n", "╔═╗\n  News # ☺•\n  -=■\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected = c.first;
    for (const char* n : {"2", "1"}) {
      std::string later = c.later;
      later.replace(later.find('#'), 1, n);
      expected += later;
    }
    expected += c.end;
    const std::string& bulletin = c.color ? color : plain;
    EXPECT_EQ(shown(bulletin, c.profile, c.color, c.to_terminal), expected);
    for (const std::size_t block : {1, 2, 3, 5, 7}) {
      SCOPED_TRACE("blocks of " + std::to_string(block) + " bytes");
      EXPECT_EQ(shown(bulletin, c.profile, c.color, c.to_terminal, block), expected);
    }
  }
}

// The opening and closing bytes are left out only where the BBS package puts them: alone on their
// line (the closing byte behind the color reset). Anywhere else they are text, shown as glyphs, as
// is every other control byte; a line end is CR LF or a CR alone, an LF alone is Ctrl-J's glyph.
TEST(Show, ControlBytesShowAsGlyphsAndOtherSequencesAreDropped) {
  const TerminalProfile& utf8 = xterm_utf8_profile();
  struct Case {
    const char* what;
    bool color;
    std::string bulletin;
    std::string expected;
  };
  const std::string gray = "\x1B[0;37;40m";
  const Case cases[] = {
      {"a closing byte inside a line", false, "a\x10z\r\n", "a►z\n"},
      {"a closing byte starting a line of text", false, "\x10z\r\n", "►z\n"},
      {"a closing byte ending a line of text", false, "  a\x10\r\n", "  a►\n"},
      {"an opening byte alone", false, "\x0Cz\r\n", "♀z\n"},
      {"the opening bytes before text", false, "\x0C\x02\x03z\r\n", "♀☻♥z\n"},
      {"the opening bytes after text", false, "z\x0C\x02\x03\r\n", "z♀☻♥\n"},
      {"the opening bytes at the very end", false, "z\r\n\x0C\x02", "z\n♀☻"},
      {"a bell, a backspace and a tab", false, "\x07\x08\x09\r\n", "•◘○\n"},
      {"NUL", false, std::string("a\0b\r\n", 5), "a b\n"},
      {"an LF alone", false, "x\ny\r\n", "x◙y\n"},
      {"a CR alone", false, "x\ry\r\n", "x\ny\n"},
      {"a CR LF cut by a block", false, "x\r\ny\r\n", "x\ny\n"},
      {"the end-of-data byte inside a line", false, "ab\x1A" "cd\r\n", "ab"},
      {"ESC in the plain bulletin", false, "\x1B[2Jz\r\n", "←[2Jz\n"},
      {"screen sequences in the color bulletin", true, "\x1B[2J\x1B[10;10Hx\x1B" "cy\x1B[?25l\r\n",
       gray + "xy\r\n\x1B[0m"},
      {"blink, background and foreground", true, "\x1B[5;44;33mz\r\n", "\x1B[0;5;33;44mz\r\n\x1B[0m"},
      {"a sequence too long is dropped whole", true, "\x1B[" + std::string(100, '1') + ";31mz\r\n",
       gray + "z\r\n\x1B[0m"},
      {"a control byte cuts a sequence short", true, "\x1B[3\x07z\r\n", gray + "•z\r\n\x1B[0m"},
      {"ESC alone before a digit", true, "\x1B" "1z\r\n", gray + "←1z\r\n\x1B[0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown(c.bulletin, utf8, c.color, c.color), c.expected);
    EXPECT_EQ(shown(c.bulletin, utf8, c.color, c.color, 1), c.expected) << "a byte at a time";
  }
}

}  // namespace
