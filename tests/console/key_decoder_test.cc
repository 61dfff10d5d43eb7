/*
 * Feeds scripted bytes and pauses to the key decoder and compares the key codes that come out. A
 * ByteSource lambda plays the terminal: it gets the time a read is willing to wait and returns a
 * byte, kNoByte when the pause outlasts the wait, or kInputEnd. next_key is called on one
 * KeyReader until it returns kBreakKey, because the reader carries state between calls, such as a
 * scan code still to deliver or a paste still open. Other tests call decode_key directly to see
 * its outcome for a given run of bytes, and escape_delay_from for the delay setting.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/backend.h"

namespace {

// Negative, so it can't be mistaken for a byte of the script, which runs from 0 to 255.
constexpr int kPause = -100;  // in a script: the escape delay passes before the next byte

// Added to a key's code when it came from a paste, so a pasted Enter is 13 + P and differs from a
// typed 13.
constexpr int P = kPastedKey;
// Added to a code below 0x20 or to 0x7F when the character was typed as a glyph: ☺ is T + 1, which
// keeps it apart from Ctrl-A, plain 1.
constexpr int T = kTextKey;

// Key codes read from a script of bytes and pauses until input ends (the break key is left out).
std::vector<int> keys_from(const std::vector<int>& script, const KeyCharset& charset = {}) {
  std::size_t next = 0;
  ByteSource source = [&](int timeout_ms) {
    while (next < script.size() && script[next] == kPause) {
      // The pause is used up either way: a short wait returns empty-handed once and the next read
      // gets the byte behind it, while a long or unlimited wait goes straight on to that byte.
      ++next;
      // A read waiting less than a paste may pause sees the pause; one waiting longer waits it out.
      if (timeout_ms >= 0 && timeout_ms < kPasteIdleMs) return kNoByte;
    }
    return next < script.size() ? script[next++] : kInputEnd;
  };
  KeyReader reader;
  reader.charset = charset;
  std::vector<int> keys;
  // The limit of 100 keys makes a decoder that never reports the end fail the test instead of
  // hanging it.
  for (int guard = 0; guard < 100; ++guard) {
    const int key = next_key(reader, source);
    if (key == kBreakKey) return keys;
    keys.push_back(key);
  }
  ADD_FAILURE() << "input never ended";
  return keys;
}

std::vector<int> keys_from(std::string_view bytes, const KeyCharset& charset = {}) {
  std::vector<int> script;
  // Through unsigned char, since a plain char may be signed and would turn a byte such as 0xC3
  // into a negative number.
  for (char c : bytes) script.push_back(static_cast<unsigned char>(c));
  return keys_from(script, charset);
}

// For failure messages, where a raw ESC could act on the terminal that shows them.
std::string printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1B)
      out += "ESC";
    else if (b < 0x20 || b >= 0x7F)
      out += "\\x" + std::to_string(b);
    else
      out.push_back(c);
  }
  return out;
}

// Every sequence must come out as exactly two codes, 0 and the PC scan code. Modifier parameters
// are ignored, so Ctrl-Up (1;5A) is still 72, and an ESC in front of a whole sequence belongs to
// it: ESC ESC [ A is one Up key, not Escape and Up.
TEST(KeyDecoder, TerminalSequencesBecomeExtendedKeys) {
  struct Case {
    const char* bytes;
    int scan_code;
  };
  const Case cases[] = {
      // xterm, and tmux and screen in its footsteps
      {"\x1b[A", 72}, {"\x1b[B", 80}, {"\x1b[C", 77}, {"\x1b[D", 75}, {"\x1b[H", 71}, {"\x1b[F", 79},
      {"\x1bOA", 72}, {"\x1bOD", 75}, {"\x1bOH", 71}, {"\x1bOF", 79},
      {"\x1bOP", 59}, {"\x1bOQ", 60}, {"\x1bOR", 61}, {"\x1bOS", 62},
      {"\x1b[15~", 63}, {"\x1b[17~", 64}, {"\x1b[18~", 65}, {"\x1b[19~", 66}, {"\x1b[20~", 67},
      {"\x1b[21~", 68}, {"\x1b[23~", 133}, {"\x1b[24~", 134},
      // modified forms are the same key
      {"\x1b[1;5A", 72}, {"\x1b[1;2B", 80}, {"\x1b[1;3D", 75}, {"\x1b[1;5H", 71}, {"\x1b[1;5P", 59},
      {"\x1b[24;5~", 134}, {"\x1b[3;2~", 83}, {"\x1b[5;5~", 73}, {"\x1bO5P", 59},
      // VT220, the Linux console, screen and tmux
      {"\x1b[1~", 71}, {"\x1b[2~", 82}, {"\x1b[3~", 83}, {"\x1b[4~", 79}, {"\x1b[5~", 73}, {"\x1b[6~", 81},
      {"\x1b[[A", 59}, {"\x1b[[B", 60}, {"\x1b[[C", 61}, {"\x1b[[D", 62}, {"\x1b[[E", 63},
      // rxvt
      {"\x1b[7~", 71}, {"\x1b[8~", 79}, {"\x1b[11~", 59}, {"\x1b[12~", 60}, {"\x1b[13~", 61},
      {"\x1b[14~", 62}, {"\x1b[2^", 82}, {"\x1b[23$", 133}, {"\x1b[3@", 83},
      {"\x1b[a", 72}, {"\x1b[d", 75}, {"\x1bOc", 77}, {"\x1bOb", 80}, {"\x1b\x1b[A", 72}, {"\x1b\x1bOP", 59},
      // Shift-Tab, as the PC gives it
      {"\x1b[Z", 15},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keys_from(c.bytes), (std::vector<int>{0, c.scan_code})) << printable(c.bytes);
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  // A closing paste marker counts as unknown here because no paste is open, and ESC before a plain
  // letter is dropped together with the letter. The lengths of 31, 32, 5000 and 20000 check that
  // dropping a sequence doesn't depend on its size.
  const std::string cases[] = {
      "\x1b[99~",       "\x1b[201~",   "\x1b[?1;2c",    "\x1b[<0;10;20M", "\x1b[1 q",
      "\x1b[1;5X",      "\x1b[5;40R",  "\x1b[[Z",       "\x1bOz",         "\x1bx",
      "\x1b[27;5;9~",   "\x1b[E",      "\x1bOE",        "\x1b[12;40;1A",
      // sequences of any length, read to their final byte
      "\x1b[" + std::string(31, '1') + "m", "\x1b[" + std::string(32, '1') + "m",
      "\x1b[" + std::string(5000, ';') + "A", "\x1bO" + std::string(40, '5') + "P",
      "\x1b\x1b[" + std::string(40, '1') + "~",
      // terminal strings, to BEL or ST, whatever they hold
      "\x1b]2;PWNED\x07", "\x1b]0;title\x1b\\", "\x1bP1$r0m\x1b\\", "\x1b_APC body\x07",
      "\x1b^PM body\x1b\\", "\x1bXSOS\r\nbody\x07", "\x1b]52;c;" + std::string(20000, 'Q') + "\x07",
      "\x1b]8;;http://x/\xc3\xa9\x1b\\",
  };
  for (const std::string& bytes : cases) {
    // The "k" shows both kinds of error: a sequence dropped too early leaves extra keys before it,
    // and one read too far swallows it.
    const std::string typed = bytes + "k";
    EXPECT_EQ(keys_from(typed), (std::vector<int>{'k'})) << printable(bytes.substr(0, 60));
  }
}

TEST(KeyDecoder, TerminalStringsEndAtTheirEndOrTheEscapeDelay) {
  struct Case {
    const char* what;
    std::vector<int> script;
    std::vector<int> expected;
  };
  // Once a string has begun, its bytes are lost even if it is cut off, but what ends it may count:
  // ESC [ A ends the string and still gives Up, and a control byte that breaks a long sequence
  // arrives as its own key. After a delay, the next byte is an ordinary key again, so the '2' is
  // typed and not taken as another parameter.
  const Case cases[] = {
      {"a subject typed with an OSC in it", {'A', 0x1B, ']', '2', ';', 'P', 'W', 0x07, 'Z'}, {'A', 'Z'}},
      {"Alt-] and then keys after the delay", {0x1B, ']', kPause, 'a', 'b'}, {'a', 'b'}},
      {"a string cut off by the delay", {0x1B, 'P', 'x', 'y', kPause, 'a'}, {'a'}},
      {"a string ended by the next sequence", {0x1B, ']', 'x', 0x1B, '[', 'A'}, {0, 72}},
      {"a string's ESC and then the delay", {0x1B, '_', 'x', 0x1B, kPause, 'a'}, {'a'}},
      {"a string at the end of input", {0x1B, ']', 'x'}, {}},
      {"a long sequence ended by a control key", {0x1B, '[', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1',
                                                  '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1',
                                                  '1', '1', '1', '1', '1', '1', 0x01, 'k'}, {1, 'k'}},
      {"a long sequence cut off by the delay", {0x1B, '[', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1',
                                                '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1',
                                                '1', '1', '1', '1', '1', '1', kPause, '2', 'k'}, {'2', 'k'}},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_from(c.script), c.expected) << c.what;
}

TEST(KeyDecoder, APasteIsTextAndItsLineBreaksAreEnter) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> expected;
  };
  // The markers a terminal puts around pasted text in bracketed paste mode.
  const std::string open = "\x1b[200~", close = "\x1b[201~";
  // Pasted text can't work as keys: sequences, strings and control bytes vanish, and only line
  // breaks and tabs are turned into something else. CR LF is one Enter, but LF CR is two, as
  // "d\n\re" shows. An ESC typed before the opening marker stays an Escape key, unlike the ESC
  // before an arrow sequence. The closing marker also ends a string left open in the paste, so the
  // "z" after it is typed.
  const Case cases[] = {
      {"letters, marked as pasted", open + "ab" + close + "c", {'a' + P, 'b' + P, 'c'}},
      {"CR, LF and CR LF are one Enter each", open + "a\rb\nc\r\nd\n\re" + close,
       {'a' + P, 13 + P, 'b' + P, 13 + P, 'c' + P, 13 + P, 'd' + P, 13 + P, 13 + P, 'e' + P}},
      {"a CR at the end of the paste", open + "a\r" + close, {'a' + P, 13 + P}},
      {"a tab is a blank", open + "a\tb" + close, {'a' + P, ' ' + P, 'b' + P}},
      {"ANSI art leaves nothing behind", open + "\x1b[1;31mX\x1b[0m" + close, {'X' + P}},
      {"arrow keys and an ESC before them are dropped", open + "\x1b[A\x1bOB\x1b\x1b[Cx" + close, {'x' + P}},
      {"a string in a paste", open + "\x1b]2;t\x07y" + close, {'y' + P}},
      {"a string cut off by the paste's end", open + "\x1b]2;t" + close + "z", {'z'}},
      {"other control bytes are dropped", open + "\x01\x08\x7f\x1a\x13q" + close, {'q' + P}},
      {"glyphs are text", open + "☺‼⌂é" + close, {T + 1 + P, T + 0x13 + P, T + 0x7F + P, 0x82 + P}},
      {"glyphs that would act are dropped", open + "•◘◙♪→←k" + close, {'k' + P}},
      {"an opening marker inside a paste", open + "a" + open + "b" + close + "c", {'a' + P, 'b' + P, 'c'}},
      {"an ESC right before the closing marker", open + "a\x1b" + close + "b", {'a' + P, 'b'}},
      {"an ESC typed right before a paste", "\x1b" + open + "a" + close, {27, 'a' + P}},
      {"keys typed after a paste act", open + "a" + close + "\r\x1b[A", {'a' + P, 13, 0, 72}},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_from(c.bytes), c.expected) << c.what;
}

// Key codes read from bytes and pauses of given lengths (pause(ms)) until input ends: a read that
// waits less than the pause sees nothing come, one that waits longer sees the next byte.
constexpr int pause(int ms) { return -1000 - ms; }
// The script is taken by value because a read that times out shortens the pause in place. With
// pause(900), a read willing to wait 50 ms gets kNoByte and leaves pause(850), so several short
// waits add up to the whole pause.
std::vector<int> keys_from_timed(std::vector<int> script) {
  std::size_t next = 0;
  ByteSource source = [&](int timeout_ms) {
    while (next < script.size() && script[next] <= pause(0)) {
      // Undoes pause(): a script value of -1900 gives -1000 + 1900, or 900 ms.
      const int left = pause(0) - script[next];
      // A pause exactly as long as the wait counts as a timeout; this is what puts the limit
      // between the 999 ms and the 1000 ms case.
      if (timeout_ms >= 0 && left >= timeout_ms) {
        script[next] = pause(left - timeout_ms);
        return kNoByte;
      }
      ++next;
    }
    return next < script.size() ? script[next++] : kInputEnd;
  };
  KeyReader reader;
  std::vector<int> keys;
  for (int key = next_key(reader, source); key != kBreakKey; key = next_key(reader, source)) keys.push_back(key);
  return keys;
}

std::vector<int> bytes_of(std::string_view text) {
  std::vector<int> bytes;
  for (const char c : text) bytes.push_back(static_cast<unsigned char>(c));
  return bytes;
}

// Lets a script mix byte runs with pauses, which can't be written inside a string.
std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const std::vector<int>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(KeyDecoder, APastedCrLfIsOneEnterHoweverItsBytesComeAndAPauseOfASecondEndsAPaste) {
  const std::vector<int> open = bytes_of("\x1b[200~"), close = bytes_of("\x1b[201~");
  struct Case {
    const char* what;
    std::vector<int> script;
    std::vector<int> expected;
  };
  // In an open paste, a CR followed by an LF stays one Enter even 900 ms later, while a repeated
  // CR or LF is a second Enter. At 999 ms the paste goes on, so its arrow sequence is dropped; at
  // 1000 ms it is over, so the same bytes give Up and a typed 13. In the last case the waiting CR
  // is delivered as a pasted Enter, and the late LF comes as a plain 10.
  const Case cases[] = {
      {"CR LF with the escape delay between them", joined({open, bytes_of("a\r"), {pause(60)}, bytes_of("\nb"), close}),
       {'a' + P, 13 + P, 'b' + P}},
      {"CR LF with nearly a second between them", joined({open, bytes_of("a\r"), {pause(900)}, bytes_of("\nb"), close}),
       {'a' + P, 13 + P, 'b' + P}},
      {"CR, a pause, CR: two Enters", joined({open, bytes_of("\r"), {pause(60)}, bytes_of("\r"), close}),
       {13 + P, 13 + P}},
      {"LF, a pause, LF: two Enters", joined({open, bytes_of("\n"), {pause(60)}, bytes_of("\n"), close}),
       {13 + P, 13 + P}},
      {"a paste that pauses under a second goes on", joined({open, bytes_of("a"), {pause(999)}, bytes_of("\x1b[Ab"), close}),
       {'a' + P, 'b' + P}},
      {"a paste that never closes is over after a second", joined({open, bytes_of("a"), {pause(1000)}, bytes_of("\x1b[A\r")}),
       {'a' + P, 0, 72, 13}},
      {"a CR that ends a paste never closed leaves the next LF typed", joined({open, bytes_of("a\r"), {pause(1500)}, bytes_of("\n")}),
       {'a' + P, 13 + P, 10}},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_from_timed(c.script), c.expected) << c.what;
}

TEST(KeyDecoder, TheEscapeDelayDecidesWhatAnEscIs) {
  struct Case {
    const char* what;
    std::vector<int> script;
    std::vector<int> expected;
  };
  // With the delay passed, ESC is the Escape key and the bytes after it are typed. If more than
  // the ESC had already arrived, as in ESC [ 1 ; or ESC O, the unfinished sequence is dropped
  // instead. ESC and Enter at once are two keys, unlike ESC and a letter, and a Ctrl-C inside a
  // sequence discards the sequence but is itself kept.
  const Case cases[] = {
      {"a lone ESC", {0x1B, kPause, 'a'}, {27, 'a'}},
      {"ESC at the end of input", {0x1B}, {27}},
      {"two ESCs", {0x1B, 0x1B, kPause}, {27, 27}},
      {"ESC, a pause, then [A typed", {0x1B, kPause, '[', 'A'}, {27, '[', 'A'}},
      {"a sequence cut off by the delay", {0x1B, '[', '1', ';', kPause, 'k'}, {'k'}},
      {"ESC O cut off", {0x1B, 'O', kPause, 'k'}, {'k'}},
      {"ESC followed by Enter", {0x1B, '\r'}, {27, 13}},
      {"a sequence broken by a control key", {0x1B, '[', '1', 0x03}, {3}},
      {"a key waits as long as it takes", {kPause, kPause, 'a'}, {'a'}},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_from(c.script), c.expected) << c.what;
}

TEST(KeyDecoder, PlainBytesAndUtf8Characters) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> expected;
  };
  // A character that code page 437 can't give is dropped without a substitute, and the "x" behind
  // it must survive: in "\xc3x" the broken lead byte may not take the next byte with it. The
  // glyphs •◘◙♪→← are dropped because their bytes act, although the control keys with such codes
  // still work when typed. A NUL byte gives two codes, 0 and 3.
  const Case cases[] = {
      {"Enter", "\r", {13}},
      {"Ctrl-J stays a line feed on a terminal", "\n", {10}},
      {"Backspace as DEL", "\x7f", {8}},
      {"Backspace as BS", "\b", {8}},
      {"Ctrl-C and Ctrl-S are keys", "\x03\x13", {3, 19}},
      {"Ctrl-@ is the PC's extended 3", std::string(1, '\0'), {0, 3}},
      {"letters", "aZ ~", {'a', 'Z', ' ', '~'}},
      {"a character code page 437 holds", "é", {0x82}},
      {"a box-drawing character", "╔", {0xC9}},
      {"a graphic glyph of a control byte is text", "☺▼", {T + 0x01, T + 0x1F}},
      {"the house is text", "⌂", {T + 0x7F}},
      {"the glyphs of bytes that act are not held", "•◘◙♪→←x", {'x'}},
      {"the control keys of the same bytes act", "\x07\x0a\x1a", {7, 10, 26}},
      {"no-break space", "\u00a0", {0xFF}},
      {"a character code page 437 lacks", "€x", {'x'}},
      {"a C1 control", "\u0085x", {'x'}},
      {"an emoji", "\U0001F600x", {'x'}},
      {"a stray continuation byte", "\x80x", {'x'}},
      {"a cut-off character", "\xc3x", {'x'}},
      {"an overlong form", "\xc0\xafx", {'x'}},
      {"a surrogate", "\xed\xa0\x80x", {'x'}},
      {"a character cut off by the end", "\xe2\x95", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_from(c.bytes), c.expected) << c.what;
}

TEST(KeyDecoder, AnExtendedKeyArrivesAsZeroThenItsScanCode) {
  std::string bytes = "\x1b[Ax";
  std::size_t next = 0;
  // Counts the bytes handed out in next, so the test can tell when the decoder reads and not just
  // what it returns.
  ByteSource source = [&](int) { return next < bytes.size() ? static_cast<unsigned char>(bytes[next++]) : kInputEnd; };
  KeyReader reader;
  EXPECT_EQ(next_key(reader, source), 0);
  EXPECT_EQ(next, 3u) << "the whole sequence was read at once";
  EXPECT_EQ(next_key(reader, source), 72);
  EXPECT_EQ(next, 3u) << "the scan code needs no further byte";
  EXPECT_EQ(next_key(reader, source), 'x');
  EXPECT_EQ(next_key(reader, source), kBreakKey);
}

// The second argument says whether more bytes may still come. With true, an unfinished key asks
// for more; with false it must be settled now, so a lone ESC becomes key 27 and the five bytes of
// a cut sequence are dropped. The fourth argument marks an open paste, which makes the closing
// marker count and holds a CR back until the next byte shows whether an LF belongs to it.
TEST(KeyDecoder, TheDecoderSaysWhenItNeedsMore) {
  EXPECT_EQ(decode_key("\x1b", true).outcome, KeyDecodeOutcome::kNeedMore);
  EXPECT_EQ(decode_key("\x1b[1;5", true).outcome, KeyDecodeOutcome::kNeedMore);
  EXPECT_EQ(decode_key("\xe2\x95", true).outcome, KeyDecodeOutcome::kNeedMore);
  const KeyDecodeResult esc = decode_key("\x1b", false);
  EXPECT_EQ(esc.outcome, KeyDecodeOutcome::kKey);
  EXPECT_EQ(esc.key, 27);
  const KeyDecodeResult cut = decode_key("\x1b[1;5", false);
  EXPECT_EQ(cut.outcome, KeyDecodeOutcome::kDrop);
  EXPECT_EQ(cut.length, 5u);
  const KeyDecodeResult noise = decode_key("\x1b[" + std::string(40, '1'), true);
  EXPECT_EQ(noise.outcome, KeyDecodeOutcome::kLongSequence) << "a long sequence is dropped to its end, not awaited";
  EXPECT_EQ(decode_key("\x1b]", true).outcome, KeyDecodeOutcome::kStringStart);
  EXPECT_EQ(decode_key("\x1b[200~", true).outcome, KeyDecodeOutcome::kPasteStart);
  EXPECT_EQ(decode_key("\x1b[201~", true, {}, true).outcome, KeyDecodeOutcome::kPasteEnd);
  EXPECT_EQ(decode_key("\r", true, {}, true).outcome, KeyDecodeOutcome::kNeedMore) << "a pasted CR waits for its LF";
}

// A Latin-1 terminal: é is 0xE9, which code page 437 holds as 0x82; the rest of the table as a
// locale's would be (some bytes held, some not).
KeyCharset latin1() {
  KeyCharset c;
  c.charset = TerminalCharset::kLocale;
  // -1 marks a byte with no counterpart in code page 437; such a key is dropped. The table covers
  // bytes 0x80 to 0xFF, hence the index of byte minus 0x80.
  c.high_bytes.fill(-1);
  c.high_bytes[0xE9 - 0x80] = 0x82;  // é
  c.high_bytes[0xC4 - 0x80] = 0x8E;  // Ä
  c.high_bytes[0xA0 - 0x80] = 0xFF;  // no-break space
  c.high_bytes[0xB6 - 0x80] = 0x14;  // ¶, whose code page 437 byte is a control byte's
  c.high_bytes[0xA7 - 0x80] = 0x1A;  // a table that maps to a byte that acts
  return c;
}

TEST(KeyDecoder, KeysArriveInTheTerminalsCharacterSet) {
  KeyCharset utf8;
  KeyCharset cp437;
  cp437.charset = TerminalCharset::kCp437;
  // Keeps the Latin-1 table and changes only the kind of character set, so the last case shows
  // that an ASCII terminal's high bytes go through the table too.
  KeyCharset ascii = latin1();
  ascii.charset = TerminalCharset::kAscii;
  struct Case {
    const char* what;
    // A reference is enough here: initializing the array with braces keeps each latin1() temporary
    // alive as long as the array. Cases stored in a vector would be left with dangling references.
    const KeyCharset& charset;
    std::string bytes;
    std::vector<int> expected;
  };
  // The same bytes differ by character set: C3 A9 is one é (0x82) in UTF-8 but two characters in
  // code page 437. A table entry is still checked: 0x14 comes out as text, T + 0x14, while 0x1A is
  // a byte that acts and is dropped.
  const Case cases[] = {
      {"UTF-8: é", utf8, "\xc3\xa9", {0x82}},
      {"UTF-8: a Latin-1 byte is not UTF-8", utf8, "\xe9x", {'x'}},
      {"code page 437: each high byte is itself", cp437, "\x82\xc9\xff\x80", {0x82, 0xC9, 0xFF, 0x80}},
      {"code page 437: UTF-8 is two characters", cp437, "\xc3\xa9", {0xC3, 0xA9}},
      {"code page 437: control keys and Backspace", cp437, "\x01\x7f\r", {1, 8, 13}},
      {"code page 437: an arrow key", cp437, "\x1b[B", {0, 80}},
      {"Latin-1: é", latin1(), "\xe9", {0x82}},
      {"Latin-1: Ä and the no-break space", latin1(), "\xc4\xa0", {0x8E, 0xFF}},
      {"Latin-1: what code page 437 lacks is dropped", latin1(), "\xe8x", {'x'}},
      {"Latin-1: ¶ is text", latin1(), "\xb6", {T + 0x14}},
      {"Latin-1: never a byte that acts", latin1(), "\xa7x", {'x'}},
      {"Latin-1: ASCII as itself", latin1(), "aZ\x01", {'a', 'Z', 1}},
      {"Latin-1: é in a paste", latin1(), "\x1b[200~\xe9\x1b[201~", {0x82 + P}},
      {"ASCII: through the same table", ascii, "\xe9\xe8", {0x82}},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_from(c.bytes, c.charset), c.expected) << c.what;
}

TEST(KeyDecoder, EscapeDelayFromTheSetting) {
  struct Case {
    const char* setting;
    int expected;
  };
  // Only plain digits that fit are accepted, 0 included. Unset, empty, signed, blank-led, trailed
  // by letters or too large all fall back to 50, so "10x" doesn't count as 10.
  const Case cases[] = {{nullptr, 50}, {"", 50}, {"0", 0}, {"25", 25}, {"1000", 1000},
                        {"abc", 50}, {"10x", 50}, {"-5", 50}, {" 5", 50}, {"99999999999", 50}};
  for (const Case& c : cases) EXPECT_EQ(escape_delay_from(c.setting), c.expected) << (c.setting ? c.setting : "(unset)");
}

}  // namespace
