// The sysop's terminal as the program finds it: glyph and key maps for each character set, the
// capabilities the terminal database gives, and a whole session rendered for each kind of
// terminal, replayed through a terminal of that kind.
#include "console/terminal_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "console/renderer.h"
#include "support/terminal_emulator.h"
#include "support/test_run.h"

namespace {

// Builds terminal profiles for several character sets and terminals, and checks them first as
// tables and then by use. The early tests read the glyph, key and capability values directly. For
// the session tests, whole_session runs the program on scripted keys and records a Screen at each
// update, and replay renders those screens into an emulated terminal and compares the two after
// each one. The picture and the emulator both carry over from screen to screen, so the screens
// have to be replayed in the order they were recorded.
TerminalProfile profile_for(TerminalCharset charset, const char* codeset) {
  return make_terminal_profile(charset, codeset, TerminalCapabilities{}, true);
}

TEST(TerminalProfile, EachGlyphGoesOutAsTheCharacterSetHasIt) {
  const TerminalProfile utf8 = profile_for(TerminalCharset::kUtf8, "UTF-8");
  const TerminalProfile cp437 = profile_for(TerminalCharset::kCp437, "CP437");
  const TerminalProfile latin1 = profile_for(TerminalCharset::kLocale, "ISO-8859-1");
  const TerminalProfile ascii = profile_for(TerminalCharset::kAscii, "ANSI_X3.4-1968");
  struct Case {
    unsigned char glyph;
    std::string utf8, cp437, latin1, ascii;
  };
  // Each row gives the bytes one glyph becomes in the four sets. Even code page 437 can't always
  // send the glyph's own number: 0x07 would ring the bell, so it goes out as 0xF9, and 0x1B would
  // start an escape sequence, so it becomes "<". Above 0x7F the code page 437 column is the number
  // itself.
  const Case cases[] = {
      {0x00, " ", " ", " ", " "},
      {0x01, "☺", "o", "o", "o"},
      {0x07, "•", "\xF9", ".", "."},
      {0x10, "►", ">", ">", ">"},
      {0x1B, "←", "<", "<", "<"},
      {0x41, "A", "A", "A", "A"},
      {0x7F, "⌂", "^", "^", "^"},
      {0x81, "ü", "\x81", "\xFC", "u"},
      {0x82, "é", "\x82", "\xE9", "e"},
      {0x9C, "£", "\x9C", "\xA3", "L"},
      {0xA5, "Ñ", "\xA5", "\xD1", "N"},
      {0xB0, "░", "\xB0", "#", "#"},
      {0xB3, "│", "\xB3", "|", "|"},
      {0xBA, "║", "\xBA", "|", "|"},
      {0xC4, "─", "\xC4", "-", "-"},
      {0xC9, "╔", "\xC9", "+", "+"},
      {0xCD, "═", "\xCD", "=", "="},
      {0xDB, "█", "\xDB", "#", "#"},
      {0xE1, "ß", "\xE1", "\xDF", "B"},
      {0xE6, "µ", "\xE6", "\xB5", "u"},
      {0xF8, "°", "\xF8", "\xB0", "o"},
      {0xFA, "·", "\xFA", "\xB7", "."},
      {0xFE, "■", "\xFE", "#", "#"},
      {0xFF, "\u00a0", "\xFF", "\xA0", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("glyph " + std::to_string(c.glyph));
    EXPECT_EQ(utf8.glyphs[c.glyph].view(), c.utf8);
    EXPECT_EQ(cp437.glyphs[c.glyph].view(), c.cp437);
    EXPECT_EQ(latin1.glyphs[c.glyph].view(), c.latin1);
    EXPECT_EQ(ascii.glyphs[c.glyph].view(), c.ascii);
  }
  // Whatever the character set, no glyph goes out as a byte that acts on the terminal.
  for (const TerminalProfile* p : {&utf8, &cp437, &latin1, &ascii})
    for (int g = 0; g < 256; ++g) {
      // The ASSERT on the next line ends the test on an empty glyph, so bytes[0] below is never
      // read from an empty view.
      const std::string_view bytes = p->glyphs[g].view();
      ASSERT_FALSE(bytes.empty()) << g;
      // The cast matters where char is signed: 0xE9 would be negative there, and so wrongly count
      // as below 0x20.
      for (char b : bytes) EXPECT_FALSE(static_cast<unsigned char>(b) < 0x20 || b == 0x7F) << "glyph " << g;
      const auto first = static_cast<unsigned char>(bytes[0]);
      // Only Latin-1 is held to this rule. In code page 437 the bytes 0x80 to 0x9F are printable,
      // such as 0x81 for ü, and in UTF-8 they turn up inside longer sequences.
      if (p == &latin1) {
        EXPECT_FALSE(bytes.size() == 1 && first >= 0x80 && first < 0xA0) << "a C1 control for glyph " << g;
      }
      if (p == &ascii) {
        EXPECT_LT(first, 0x80) << "glyph " << g;
      }
      if (p == &cp437) {
        EXPECT_EQ(bytes.size(), 1u) << "glyph " << g;
      }
    }
}

TEST(TerminalProfile, KeysInTheLocalesCharacterSetBecomeCodePage437) {
  const TerminalProfile latin1 = profile_for(TerminalCharset::kLocale, "ISO-8859-1");
  struct Case {
    int byte;
    int cp437;
  };
  // The table starts at byte 0x80, so 0xE9 (é) is looked up at index 0x69 and gives 0x82. -1 marks
  // a byte with no key in code page 437: the control codes 0x80 and 0x9B, the currency sign 0xA4
  // and À at 0xC0.
  const Case cases[] = {{0xE9, 0x82}, {0xFC, 0x81}, {0xD1, 0xA5}, {0xA0, 0xFF}, {0xB0, 0xF8},
                        {0xDF, 0xE1}, {0x80, -1},   {0x9B, -1},   {0xA4, -1},   {0xC0, -1}};
  for (const Case& c : cases) EXPECT_EQ(latin1.keys.high_bytes[c.byte - 0x80], c.cp437) << "byte " << c.byte;
  EXPECT_EQ(latin1.keys.charset, TerminalCharset::kLocale);
  const TerminalProfile ascii = profile_for(TerminalCharset::kAscii, "ANSI_X3.4-1968");
  for (int b = 0x80; b < 0x100; ++b) EXPECT_EQ(ascii.keys.high_bytes[b - 0x80], -1) << b;
  EXPECT_EQ(profile_for(TerminalCharset::kCp437, "CP437").keys.charset, TerminalCharset::kCp437);
}

TEST(TerminalProfile, SettingsTextInTheLocalesCharacterSetBecomesCodePage437) {
  struct Case {
    std::string text;
    const char* codeset;
    std::string cp437;
  };
  // What can't be converted becomes one "?" and the rest of the text survives. Under the ASCII
  // codeset, text that is valid UTF-8 is still read as UTF-8, so "Müller" gives 0x81 for its ü,
  // while the lone byte 0xFC gives "?". A UTF-8 lead byte with nothing after it, 0xC3, also gives
  // "?".
  const Case cases[] = {
      {"Müller BBS", "UTF-8", "M\x81ller BBS"},         {"M\xFCller BBS", "ISO-8859-1", "M\x81ller BBS"},
      {"M\xFCller \xA4", "ISO-8859-1", "M\x81ller ?"}, {"M\xFCller", "ANSI_X3.4-1968", "M?ller"}, {"Müller", "ANSI_X3.4-1968", "M\x81ller"},
      {"\x81\xB3\x01", "CP437", "\x81\xB3\x01"},        {"\xC3", "UTF-8", "?"},
      {"\xFF\xE9", "ISO-8859-15", "\x98\x82"},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_from_codeset_text(c.text, c.codeset), c.cp437) << c.codeset;
}

TEST(TerminalProfile, TheCharacterSetComesFromTheSettingOrTheLocale) {
  struct Case {
    const char* name;
    bool known;
    TerminalCharset charset;
  };
  const Case settings[] = {{"utf-8", true, TerminalCharset::kUtf8},   {"UTF8", true, TerminalCharset::kUtf8},
                           {"cp437", true, TerminalCharset::kCp437},  {"ASCII", true, TerminalCharset::kAscii},
                           {"latin1", false, TerminalCharset::kUtf8}, {"", false, TerminalCharset::kUtf8}};
  for (const Case& c : settings) {
    // Set afresh for each name, because a refused name such as "latin1" must return false with
    // this starting value still in place.
    TerminalCharset charset = TerminalCharset::kUtf8;
    EXPECT_EQ(charset_from_setting(c.name, charset), c.known) << c.name;
    EXPECT_EQ(charset, c.charset) << c.name;
  }
  // A codeset name has no way to be refused: one that is not UTF-8, code page 437 or ASCII, such
  // as KOI8-R, comes back as kLocale.
  const Case codesets[] = {{"UTF-8", true, TerminalCharset::kUtf8},
                           {"IBM437", true, TerminalCharset::kCp437},
                           {"CP437", true, TerminalCharset::kCp437},
                           {"ANSI_X3.4-1968", true, TerminalCharset::kAscii},
                           {"ISO-8859-1", true, TerminalCharset::kLocale},
                           {"KOI8-R", true, TerminalCharset::kLocale}};
  for (const Case& c : codesets) EXPECT_EQ(charset_from_codeset(c.name), c.charset) << c.name;
}

// What the terminal database says of the four kinds of terminal sysops use.
TEST(TerminalProfile, CapabilitiesComeFromTheTerminalDatabase) {
  if (!terminal_profiles_from_terminfo()) GTEST_SKIP() << "built without terminfo";
  struct Case {
    const char* term;
    int colors;
    bool clear, erase, save_restore, hide, shape, autowrap_control, late_wrap, backspace, paste;
  };
  // The rows differ in what the renderer may rely on. The 256 colors of xterm-256color are
  // expected as 16, vt100 can clear the screen but not erase characters, and dumb has none of the
  // listed abilities, though its 80 columns are still reported.
  const Case cases[] = {
      {"xterm-256color", 16, true, true, true, true, true, true, true, true, true},
      {"ansi", 8, true, true, false, false, false, false, false, false, false},
      {"vt100", 0, true, false, true, false, false, true, true, true, false},
      {"dumb", 0, false, false, false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    TerminalCapabilities can;
    // Starts true so that the false expected for ansi, vt100 and dumb can only come from the call
    // writing it.
    bool paste = true;
    ASSERT_TRUE(terminfo_capabilities(c.term, can, paste));
    EXPECT_EQ(can.colors, c.colors);
    EXPECT_EQ(can.clear, c.clear);
    EXPECT_EQ(can.erase_characters, c.erase);
    EXPECT_EQ(can.save_restore, c.save_restore);
    EXPECT_EQ(can.cursor_hide, c.hide);
    EXPECT_EQ(can.cursor_shape, c.shape);
    EXPECT_EQ(can.autowrap_control, c.autowrap_control);
    EXPECT_EQ(can.late_wrap, c.late_wrap);
    EXPECT_EQ(can.backspace, c.backspace);
    EXPECT_EQ(paste, c.paste);
    EXPECT_EQ(can.columns, 80);
  }
  // A failed lookup must leave both arguments as they were: the default of 16 colors, and the true
  // set just below.
  TerminalCapabilities untouched;
  bool paste = true;
  EXPECT_FALSE(terminfo_capabilities("no-such-terminal-anywhere", untouched, paste));
  EXPECT_TRUE(paste) << "an unknown terminal is taken as xterm-compatible";
  EXPECT_EQ(untouched.colors, 16);
}

TEST(TerminalProfile, TheEnvironmentNamesTheTerminal) {
  struct Case {
    const char* charset_setting;
    const char* term;
    TerminalCharset charset;
    int colors;
  };
  const Case cases[] = {{"cp437", "ansi", TerminalCharset::kCp437, 8},
                        {"ascii", "no-such-terminal-anywhere", TerminalCharset::kAscii, 16},
                        {"utf-8", "dumb", TerminalCharset::kUtf8, 0}};
  for (const Case& c : cases) {
    // Without terminfo no entry can be looked up, so only the row that expects the default 16
    // colors can hold. The ansi and dumb rows are passed over.
    if (!terminal_profiles_from_terminfo() && c.colors != 16) continue;
    // Both settings are named objects, so they last to the end of the loop body, past the call
    // that reads the environment.
    const ScopedSetting charset("KAVORN_CHARSET", c.charset_setting);
    const ScopedSetting term("TERM", c.term);
    const TerminalProfile p = terminal_profile_from_environment();
    EXPECT_EQ(p.charset, c.charset) << c.term;
    EXPECT_EQ(p.can.colors, c.colors) << c.term;
  }
}

// The screens of a whole session: the subject, fourteen lines, the preview, the line and subject
// editor, Overwrite and the exit screen.
std::vector<Screen> whole_session() {
  // Declared before the run, and so destroyed after it: the directory object outlives the program
  // that works with it.
  TempDir dir;
  make_bbs_with_news(dir);
  const ScopedSetting sysop("KAVORN_SYSOP", "Dana Whitfield");
  const ScopedSetting bbs("KAVORN_BBS", "The Harbour Light BBS");
  TestRun t;
  std::vector<Screen> screens;
  // Has to be in place before run_program, since the screens are collected only through this
  // callback while the program runs.
  t.backend.on_update = [&screens](const Screen& s) { screens.push_back(s); };
  t.backend.type("Spring Meeting \x82t\xE9 \xB3\xDB\r");
  // Every line carries box-drawing bytes, the codes 0x01, 0x1B and 0x7F that must not reach a
  // terminal raw, and a backspace in the middle of typing.
  for (int n = 1; n <= 14; ++n) t.backend.type("Line " + std::to_string(n) + " \xC9\xCD\xBB \x01\x1B\x7F ok\bk\r");
  t.backend.type("YV V EN1\rLine\rRow\rYO");
  // An EXPECT and not an ASSERT, because the fatal assertions of GoogleTest return without a value
  // and don't compile in a function that returns one.
  EXPECT_EQ(run_program(t.run), 0);
  return screens;
}

// The term field is looked up twice, once for the capabilities the renderer works from and once
// for the kind of terminal the emulator plays, so both sides follow the same database entry.
struct SessionProfile {
  const char* what;
  const char* term;
  TerminalCharset charset;
  const char* codeset;
};

// Replays the session's screens through a terminal of `kind`, as the backend sends them.
void replay(const std::vector<Screen>& screens, const TerminalProfile& profile, const TerminalKind& kind,
            TerminalSize size = {}) {
  TerminalEmulator vt(size.columns, size.rows, kind);
  // With every cell filled, a cell that the first screen needs blank but the renderer doesn't
  // clear still holds "#" and shows up as a difference.
  for (EmulatedCell& cell : vt.cells) cell.glyph = "#";  // what the shell left
  TerminalPicture picture;
  // The picture keeps only a pointer, so the profile must outlive it. Here the caller holds the
  // profile for the whole call.
  picture.profile = &profile;
  picture.size = size;
  vt.feed(paste_brackets_on(profile));
  // Paste brackets must be on exactly when the terminal offers them, so for a kind without
  // "?2004h" this expects false.
  EXPECT_EQ(vt.bracketed_paste, kind.offered.contains("?2004h"));
  for (std::size_t i = 0; i < screens.size(); ++i) {
    std::string out;
    render_screen(picture, screens[i], out);
    vt.feed(out);
    const std::string wrong = shown_difference(vt, screens[i], profile);
    // A failed ASSERT leaves only replay, not the test that called it, so the remaining terminals
    // and sizes in the caller's loop are still tried.
    ASSERT_EQ(wrong, "") << "after screen " << i;
    ASSERT_EQ(vt.complaints, std::vector<std::string>{}) << "after screen " << i << ": " << printable(out);
    // Writing the last column of the bottom row can push the whole picture up on a terminal that
    // wraps at once, so a scroll is checked for after each screen.
    ASSERT_EQ(vt.scrolls, 0) << "after screen " << i;
  }
  // Whatever the session switched off has to be given back here: the shell that follows needs
  // autowrap and a visible cursor, and must not receive paste brackets.
  vt.feed(restore_sequence(picture) + paste_brackets_off(profile));
  EXPECT_EQ(vt.complaints, std::vector<std::string>{});
  EXPECT_FALSE(vt.bracketed_paste);
  EXPECT_TRUE(vt.autowrap);
  EXPECT_TRUE(vt.cursor_visible);
}

TEST(TerminalProfile, AWholeSessionShowsTheSameScreensOnAnXtermCompatibleTerminal) {
  const std::vector<Screen> screens = whole_session();
  // The loop in replay passes trivially on an empty list, so this makes sure the session really
  // produced screens.
  ASSERT_GT(screens.size(), 30u);
  replay(screens, xterm_utf8_profile(), xterm_kind());
}

TEST(TerminalProfile, AWholeSessionShowsTheSameScreensOnEveryKindOfTerminal) {
  if (!terminal_profiles_from_terminfo()) GTEST_SKIP() << "built without terminfo";
  const std::vector<Screen> screens = whole_session();
  const SessionProfile profiles[] = {
      {"UTF-8 xterm-256color", "xterm-256color", TerminalCharset::kUtf8, "UTF-8"},
      {"cp437 ansi", "ansi", TerminalCharset::kCp437, "CP437"},
      {"LANG=C vt100", "vt100", TerminalCharset::kAscii, "ANSI_X3.4-1968"},
      {"UTF-8 dumb", "dumb", TerminalCharset::kUtf8, "UTF-8"},
      {"Latin-1 linux console", "linux", TerminalCharset::kLocale, "ISO-8859-1"},
      {"UTF-8 tmux-256color", "tmux-256color", TerminalCharset::kUtf8, "UTF-8"},
  };
  for (const SessionProfile& sp : profiles) {
    SCOPED_TRACE(sp.what);
    TerminalCapabilities can;
    bool paste = false;
    ASSERT_TRUE(terminfo_capabilities(sp.term, can, paste));
    const TerminalProfile profile = make_terminal_profile(sp.charset, sp.codeset, can, paste);
    TerminalKind kind;
    ASSERT_TRUE(kind_of_entry(sp.term, sp.charset == TerminalCharset::kUtf8, kind));
    // Added by hand after kind_of_entry has filled the kind, so that dumb, too, accepts the cursor
    // moves the renderer sends.
    kind.offered.insert("H");  // cursor addressing, which the screen can't do without
    replay(screens, profile, kind);
  }
}

// A door caller's terminal wraps as soon as its last column is written and knows only the few
// sequences every ANSI-BBS terminal has: the session shows the same screens, never scrolls it, on
// 80x25, on 80x24 (clipped), and on a taller one.
TEST(TerminalProfile, AWholeSessionShowsTheSameScreensOnADoorCallersAnsiBbsTerminal) {
  const char* setting = std::getenv("KAVORN_CHARSET");
  // Copied before unsetenv, since the pointer from getenv may no longer be valid once the
  // environment changes. Afterwards the pointer is used only to tell whether there was a setting
  // to put back.
  const std::string kept = setting != nullptr ? setting : "";
  unsetenv("KAVORN_CHARSET");
  const TerminalProfile profile = ansi_bbs_profile_from_environment();
  // Put back before any check runs and before the session starts, so only the building of the
  // profile sees the variable missing.
  if (setting != nullptr) setenv("KAVORN_CHARSET", kept.c_str(), 1);
  EXPECT_EQ(profile.charset, TerminalCharset::kCp437);
  EXPECT_FALSE(profile.bracketed_paste);
  const std::vector<Screen> screens = whole_session();
  // The screens are recorded once and used for every size. Each replay starts with its own
  // emulator and picture, so nothing carries over from one size to the next.
  for (const TerminalSize size : {TerminalSize{80, 25}, TerminalSize{80, 24}, TerminalSize{80, 50}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    replay(screens, profile, ansi_bbs_kind(), size);
  }
}

// The same call gives code page 437 when the variable is unset, as the test above expects, so here
// the UTF-8 can only come from the setting.
TEST(TerminalProfile, TheDoorsCharacterSetIsCodePage437UnlessTheSettingSaysOtherwise) {
  const ScopedSetting charset("KAVORN_CHARSET", "utf-8");
  EXPECT_EQ(ansi_bbs_profile_from_environment().charset, TerminalCharset::kUtf8);
}

}  // namespace
