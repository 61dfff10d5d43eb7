#include "console/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437, GlyphsOfTheWholeTable) {
  struct Case {
    int byte;
    std::string_view glyph;
  };
  const Case cases[] = {{0x00, " "}, {0x01, "☺"}, {0x0D, "♪"}, {0x1B, "←"}, {0x1F, "▼"}, {0x20, " "},
                        {0x41, "A"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0xB0, "░"}, {0xC9, "╔"}, {0xE1, "ß"},
                        {0xFE, "■"}, {0xFF, "\u00a0"}};
  for (const Case& c : cases) EXPECT_EQ(kCp437Glyphs[c.byte], c.glyph) << "byte " << c.byte;
}

TEST(Cp437, EveryGlyphLeadsBackToItsByte) {
  // 0x00 shows as a blank, and a blank is 0x20; the glyphs of the six bytes that act (BEL, BS, LF,
  // CR, 0x1A, ESC) are not held; every other byte comes back as itself.
  std::string all, held;
  for (int b = 1; b < 256; ++b) {
    all.push_back(static_cast<char>(b));
    const bool acts = b == 7 || b == 8 || b == 10 || b == 13 || b == 26 || b == 27;
    held.push_back(acts ? '?' : static_cast<char>(b));
  }
  EXPECT_EQ(cp437_from_utf8(utf8_from_cp437(all)), held);
  EXPECT_EQ(cp437_from_utf8(utf8_from_cp437(std::string(1, '\0'))), " ");
}

TEST(Cp437, WhatCodePage437LacksBecomesAQuestionMark) {
  struct Case {
    std::string utf8;
    std::string expected;
  };
  const Case cases[] = {
      {"Sysop Ärger", "Sysop \x8Erger"},
      {"Price €5", "Price ?5"},
      {"\u0085", "?"},                  // a C1 control is not held
      {"\xff", "?"},                    // not UTF-8
      {"a\xc3", "a?"},                  // cut off
      {"\xe2\x95\x94", "\xC9"},         // ╔
      {"\xe2\x95x", "?" "?x"},          // a broken character: each byte a ?
      {"\xf0\x9f\x98\x80!", "?!"},      // outside the table
      {"tab\there", "tab\there"},       // control characters are their own bytes
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_from_utf8(c.utf8), c.expected) << c.utf8;
  EXPECT_EQ(cp437_from_unicode(U'\u263A'), 0x01);
  EXPECT_EQ(cp437_from_unicode(U'\u2192'), -1) << "→ would be the end-of-file byte";
  EXPECT_EQ(cp437_from_unicode(U'\r'), 0x0D) << "a control character is its own byte";
  EXPECT_EQ(cp437_from_unicode(U'\u00A0'), 0xFF);
  EXPECT_EQ(cp437_from_unicode(U'\u20AC'), -1);
}

}  // namespace
