// The key decoder, two ways over the same input.
//
// Raw: the input is the bytes a terminal sends; a byte 0xFF stands for the
// escape delay passing at that point (no further byte within it). Every key is a
// key code of the console backend, an extended key comes as 0 and then a scan
// code of the PC keyboard, an ESC that begins a sequence never comes out as the
// ESC key with the rest of that sequence behind it, and text without ESC arrives
// as the code page 437 characters it names.
//
// Scripted: the input is read as a script of pieces a terminal sends (a known
// key's sequence, a letter, a control key, a glyph as text, an unknown sequence,
// a terminal string, a lone ESC, Alt with a key, ESC before another key, a
// paste's markers, a pause), in
// one of the terminal's character sets. The script says, from a table written
// here apart from the decoder, which keys each piece must give: a known sequence
// its key, an unknown sequence or a terminal string nothing at all (however long,
// and the pieces around it whole), a paste its text marked as pasted with each
// line break one Enter. The decoder must give exactly those keys.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/cp437.h"
#include "console/key_decoder.h"
#include "fuzz_support.h"

namespace {

constexpr int kDelayMark = 0xFF;

// The scan codes a key can bring: the cursor block, F1 to F12, Shift-Tab and Ctrl-@.
const std::set<int> kScanCodes = {72, 80, 75, 77, 71, 79, 73, 81, 82, 83, 59, 60, 61,
                                  62, 63, 64, 65, 66, 67, 68, 133, 134, 15, 3};

// The bytes that act (BEL, BS, LF, CR, 0x1A, ESC) and 0: never a character that arrived as text.
bool acts(int byte) {
  return byte == 0 || byte == 7 || byte == 8 || byte == 10 || byte == 13 || byte == 26 || byte == 27;
}

// A key code the backend may give: a typed key 0-255, a text character of a control byte, either pasted.
bool valid_key(int key) {
  int code = key & ~kPastedKey;
  if (code >= 0 && code <= 255) return true;
  if ((code & ~0xFF) != kTextKey) return false;
  code &= 0xFF;
  return (code < 0x20 || code == 0x7F) && !acts(code);
}

bool is_extended(const KeyDecodeResult& r) { return r.outcome == KeyDecodeOutcome::kKey && r.key == 0; }

// What decode_key says about any bytes, whether or not more may come.
void check_decode(std::string_view bytes, bool more_may_come, bool in_paste) {
  const KeyDecodeResult r = decode_key(bytes, more_may_come, {}, in_paste);
  if (bytes.empty()) {
    FUZZ_CHECK(r.outcome == KeyDecodeOutcome::kNeedMore, "no bytes, yet a decision");
    return;
  }
  if (r.outcome == KeyDecodeOutcome::kNeedMore) {
    FUZZ_CHECK(more_may_come, "%zu bytes left undecided after the escape delay", bytes.size());
    return;
  }
  FUZZ_CHECK(r.length >= 1 && r.length <= bytes.size(), "a decision over %zu of %zu bytes", r.length, bytes.size());
  if (r.outcome == KeyDecodeOutcome::kKey) {
    FUZZ_CHECK(valid_key(r.key) && (r.key & kPastedKey) == 0, "key code %d", r.key);
    if (is_extended(r)) FUZZ_CHECK(!in_paste && kScanCodes.count(r.scan_code) == 1, "scan code %d", r.scan_code);
  }
}

// A UTF-8 character's code page 437 key: its byte, kTextKey and the byte for a control byte's
// glyph, nothing for the six that act or a character the table lacks.
void push_held(std::vector<int>& keys, int byte) {
  if (byte < 0 || acts(byte)) return;
  keys.push_back(byte < 0x20 || byte == 0x7F ? kTextKey + byte : byte);
}

// The key codes that text without ESC gives: ASCII bytes themselves (0x7F and
// 0x08 are Backspace, 0 is Ctrl-@, the extended key 0 and 3), and a UTF-8
// character the code page 437 byte that stands for it; a character code page 437
// lacks, and bytes that are not UTF-8, give nothing.
std::vector<int> reference_keys(const std::vector<int>& bytes) {
  std::vector<int> keys;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int b = bytes[i++];
    if (b == 0x7F || b == 0x08) {
      keys.push_back(8);
      continue;
    }
    if (b == 0) {
      keys.push_back(0);
      keys.push_back(3);
      continue;
    }
    if (b < 0x80) {
      keys.push_back(b);
      continue;
    }
    const int more = b >= 0xF8 ? -1 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (more < 0) continue;  // a continuation byte alone, or no UTF-8 lead byte
    char32_t code_point = static_cast<char32_t>(b & (0x3F >> more));
    int taken = 0;
    while (taken < more && i < bytes.size() && (bytes[i] & 0xC0) == 0x80) {
      code_point = (code_point << 6) | static_cast<char32_t>(bytes[i++] & 0x3F);
      ++taken;
    }
    if (taken < more) continue;
    const char32_t smallest = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
    if (code_point < smallest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) continue;
    push_held(keys, cp437_from_unicode(code_point));
  }
  return keys;
}

// Keyboard bytes, before which of them the escape delay passes, and the keys they must give.
struct Script {
  std::vector<int> bytes;
  std::vector<bool> delay_before;
  std::vector<int> keys;
  bool pause_next = false;
};

// Runs the decoder over the bytes; the key codes it gave until the input ended.
std::vector<int> decoded_keys(const Script& s, const KeyCharset& charset) {
  std::size_t handed_out = 0;
  bool delay_taken = false;  // the delay before the next byte has been seen by the reader
  const ByteSource source = [&](int timeout_ms) {
    if (handed_out == s.bytes.size()) return kInputEnd;
    // The delay is the escape delay: a read that waits as long as a paste may pause sees the byte after it.
    if (timeout_ms >= 0 && timeout_ms < kPasteIdleMs && s.delay_before[handed_out] && !delay_taken) {
      delay_taken = true;
      return kNoByte;
    }
    delay_taken = false;
    return s.bytes[handed_out++];
  };
  KeyReader reader;
  reader.charset = charset;
  std::vector<int> keys;
  bool scan_code_next = false;
  for (std::size_t reads = 0;; ++reads) {
    FUZZ_CHECK(reads <= 2 * s.bytes.size() + 1, "%zu keys from %zu bytes", reads, s.bytes.size());
    const int key = next_key(reader, source);
    if (key == kBreakKey) {
      FUZZ_CHECK(!scan_code_next, "the input ended between an extended key's two codes");
      FUZZ_CHECK(handed_out == s.bytes.size(), "the end of input came with %zu bytes unread", s.bytes.size() - handed_out);
      return keys;
    }
    if (scan_code_next) {
      FUZZ_CHECK(kScanCodes.count(key) == 1, "an extended key with scan code %d", key);
      scan_code_next = false;
    } else {
      FUZZ_CHECK(valid_key(key), "key code %d", key);
      scan_code_next = key == 0;
      // An ESC key with the rest of its sequence behind it: the sequence was torn.
      const std::size_t consumed = handed_out - reader.pending.size();
      if (key == 27 && consumed >= 1 && s.bytes[consumed - 1] == 0x1B && consumed < s.bytes.size()) {
        const int next = s.bytes[consumed];
        FUZZ_CHECK(s.delay_before[consumed] || (next != '[' && next != 'O'),
                   "the ESC at byte %zu came out as a key, with the '%c' of its sequence behind it", consumed - 1, next);
      }
    }
    keys.push_back(key);
  }
}

void report_difference(const std::vector<int>& got, const std::vector<int>& want, const char* what) {
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  FUZZ_CHECK(got == want, "%s: key %zu is %d, expected %d (%zu keys, expected %zu)", what, i,
             i < got.size() ? got[i] : -1, i < want.size() ? want[i] : -1, got.size(), want.size());
}

// Known sequences and what they mean, as the terminals send them.
struct KnownKey {
  const char* bytes;
  int scan_code;  // 0: the Enter key of the keypad (13)
};
constexpr KnownKey kKnownKeys[] = {
    {"\x1b[A", 72},     {"\x1b[B", 80},     {"\x1b[C", 77},     {"\x1b[D", 75},    {"\x1b[H", 71},
    {"\x1b[F", 79},     {"\x1bOA", 72},     {"\x1bOB", 80},     {"\x1bOC", 77},    {"\x1bOD", 75},
    {"\x1bOH", 71},     {"\x1bOF", 79},     {"\x1bOP", 59},     {"\x1bOQ", 60},    {"\x1bOR", 61},
    {"\x1bOS", 62},     {"\x1b[15~", 63},   {"\x1b[17~", 64},   {"\x1b[18~", 65},  {"\x1b[19~", 66},
    {"\x1b[20~", 67},   {"\x1b[21~", 68},   {"\x1b[23~", 133},  {"\x1b[24~", 134}, {"\x1b[1;5A", 72},
    {"\x1b[1;2B", 80},  {"\x1b[1;3C", 77},  {"\x1b[1;6D", 75},  {"\x1b[3;5~", 83},  {"\x1b[1~", 71},
    {"\x1b[2~", 82},    {"\x1b[3~", 83},    {"\x1b[4~", 79},    {"\x1b[5~", 73},   {"\x1b[6~", 81},
    {"\x1b[[A", 59},    {"\x1b[[B", 60},    {"\x1b[[C", 61},    {"\x1b[[D", 62},   {"\x1b[[E", 63},
    {"\x1b[7~", 71},    {"\x1b[8~", 79},    {"\x1b[11~", 59},   {"\x1b[14~", 62},  {"\x1b[2^", 82},
    {"\x1b[23$", 133},  {"\x1b[3@", 83},    {"\x1b[a", 72},     {"\x1b[b", 80},    {"\x1b[c", 77},
    {"\x1b[d", 75},     {"\x1bOa", 72},     {"\x1bOd", 75},     {"\x1b[Z", 15},    {"\x1bO5P", 59},
    {"\x1bOM", 0},
};

// Final bytes that end no key's sequence, whatever its parameters.
constexpr std::string_view kUnknownFinals = "mnqrstuvwxyhlJKegij`{|}";
constexpr std::string_view kStringIntroducers = "]P_^X";

// The bytes each of the pieces of a script adds, and the keys it must give.
struct Builder {
  Script s;
  const KeyCharset& charset;
  bool in_paste = false;
  bool pasted_cr_last = false;  // the byte before was a pasted CR (a LF right after it is the same Enter)

  void emit(int byte) {
    s.bytes.push_back(byte);
    s.delay_before.push_back(s.pause_next);
    s.pause_next = false;
    pasted_cr_last = false;
  }
  void emit(std::string_view bytes) {
    for (char c : bytes) emit(static_cast<unsigned char>(c));
  }
  void expect(int key) { s.keys.push_back(in_paste ? key + kPastedKey : key); }

  void known_key(unsigned arg) {
    const KnownKey& k = kKnownKeys[arg % std::size(kKnownKeys)];
    emit(k.bytes);
    if (in_paste) return;
    if (k.scan_code == 0) {
      expect(13);
      return;
    }
    s.keys.push_back(0);
    s.keys.push_back(k.scan_code);
  }
  void letter(unsigned arg) {
    emit(static_cast<int>(0x20 + arg % 95));
    expect(static_cast<int>(0x20 + arg % 95));
  }
  void control_key(unsigned arg) {
    int byte = static_cast<int>(arg % 34);  // 0x00-0x1F, 0x7F, and CR once more
    if (byte == 32) byte = 0x7F;
    if (byte == 33) byte = 0x0D;
    if (byte == 0x1B) byte = 0x0A;
    const bool lf_after_cr = byte == 0x0A && pasted_cr_last && !s.pause_next;
    emit(byte);
    if (in_paste) {
      if (byte == 0x0D || (byte == 0x0A && !lf_after_cr)) expect(13);
      if (byte == 0x09) expect(' ');
      pasted_cr_last = byte == 0x0D;
      return;
    }
    if (byte == 0) {
      s.keys.push_back(0);
      s.keys.push_back(3);
    } else {
      expect(byte == 0x7F ? 8 : byte);
    }
  }
  // A code page 437 character as the terminal's character set sends it.
  void glyph(unsigned arg) {
    const int byte = static_cast<int>(arg % 256);
    if (byte >= 0x20 && byte < 0x7F) return letter(static_cast<unsigned>(byte - 0x20));
    switch (charset.charset) {
      case TerminalCharset::kUtf8:
        if (byte == 0) return;
        emit(kCp437Glyphs[static_cast<std::size_t>(byte)]);
        break;
      case TerminalCharset::kCp437:
        if (byte < 0x80) return;
        emit(byte);
        break;
      default: {
        const int terminal_byte = 0x80 | (byte & 0x7F);
        emit(terminal_byte);
        const int held = charset.high_bytes[static_cast<std::size_t>(terminal_byte - 0x80)];
        if (held < 0 || acts(held)) return;
        expect(held < 0x20 || held == 0x7F ? kTextKey + held : held);
        return;
      }
    }
    if (acts(byte)) return;
    expect(byte < 0x20 || byte == 0x7F ? kTextKey + byte : byte);
  }
  // ESC [, parameters (any length), perhaps an intermediate, and a final that no key has.
  void unknown_sequence(unsigned arg, unsigned length) {
    emit("\x1b[");
    for (unsigned i = 0; i < length; ++i) emit(static_cast<int>(0x30 + (arg * 7 + i * 13) % 16));
    if (arg & 1) emit(static_cast<int>(0x20 + arg % 4));  // an intermediate: blank ! " #
    emit(kUnknownFinals[arg % kUnknownFinals.size()]);
  }
  // A terminal string with a body of any bytes but ESC and BEL, ended by BEL, ST, the escape
  // delay, or the next key's sequence.
  void terminal_string(unsigned arg, unsigned length) {
    emit(0x1B);
    emit(kStringIntroducers[arg % kStringIntroducers.size()]);
    for (unsigned i = 0; i < length; ++i) {
      int byte = static_cast<int>((arg * 31 + i * 97 + 5) % 256);
      if (byte == 0x1B || byte == 0x07) byte = '.';
      emit(byte);
    }
    switch ((arg >> 3) % 4) {
      case 0: emit(0x07); break;
      case 1: emit("\x1b\\"); break;
      case 2: s.pause_next = true; break;
      default: known_key(arg >> 5); break;
    }
  }
  void lone_esc() {
    emit(0x1B);
    s.pause_next = true;
    if (!in_paste) expect(27);
  }
  // Alt and a printable key, or rxvt's Alt with a cursor or function key.
  void alt_key(unsigned arg) {
    if (arg & 1) {
      emit(0x1B);
      known_key(arg >> 1);
      return;
    }
    char c = static_cast<char>(0x20 + (arg >> 1) % 95);
    if (c == '[' || c == 'O' || kStringIntroducers.find(c) != std::string_view::npos) c = 'k';
    emit(0x1B);
    emit(c);
  }
  // ESC, or two, right before a control key or a character that is not ASCII: each ESC is the key.
  void esc_then(unsigned arg) {
    for (unsigned escs = 1 + (arg & 1); escs > 0; --escs) {
      emit(0x1B);
      if (!in_paste) expect(27);
    }
    if (arg & 2)
      glyph(0x80 | (arg >> 2));
    else
      control_key(arg >> 2);
  }
  // A pasted line of a paragraph: a letter, its line break as CR LF, LF or CR, and the next letter.
  void pasted_line(unsigned arg) {
    const bool opened = !in_paste;
    if (opened) paste_marker(true);
    letter(arg);
    if (arg % 3 != 1) control_key(13);
    if (arg % 3 != 2) control_key(10);
    letter(arg >> 2);
    if (opened) paste_marker(false);
  }
  void paste_marker(bool opening) {
    emit(opening ? "\x1b[200~" : "\x1b[201~");
    in_paste = opening;
  }
};

// A terminal of one of the character sets; the locale's table holds some bytes, some control
// bytes' glyphs, some bytes that act, and lacks the rest.
KeyCharset charset_for(std::uint8_t choice) {
  KeyCharset c;
  c.charset = choice % 3 == 0 ? TerminalCharset::kUtf8 : choice % 3 == 1 ? TerminalCharset::kCp437
                                                                        : TerminalCharset::kLocale;
  for (int i = 0; i < 128; ++i) {
    const int v = (i * 37 + 11) % 300 - 20;
    c.high_bytes[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(v > 255 ? -1 : v);
  }
  return c;
}

void check_script(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const KeyCharset charset = charset_for(data[0]);
  Builder b{{}, charset};
  for (std::size_t i = 1; i + 1 < size; i += 2) {
    const unsigned arg = data[i + 1];
    switch (data[i] % 15) {
      case 0: b.known_key(arg); break;
      case 1: b.letter(arg); break;
      case 2: b.control_key(arg); break;
      case 3: case 4: b.glyph(arg); break;
      case 5: b.unknown_sequence(arg, data[i] < 128 ? arg % 40 : arg * 8); break;
      case 6: b.terminal_string(arg, data[i] < 128 ? arg % 24 : arg * 40); break;
      case 7: b.lone_esc(); break;
      case 8: b.alt_key(arg); break;
      case 9: b.paste_marker(true); break;
      case 10: b.paste_marker(false); break;
      case 11: b.esc_then(arg); break;
      case 12: b.pasted_line(arg); break;
      default: b.s.pause_next = true; break;
    }
  }
  report_difference(decoded_keys(b.s, charset), b.s.keys, "scripted keys");
}

void check_raw(const std::uint8_t* data, std::size_t size) {
  Script s;
  bool delay = false;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == kDelayMark) {
      delay = true;
      continue;
    }
    s.bytes.push_back(data[i]);
    s.delay_before.push_back(delay);
    delay = false;
  }
  const std::string keyboard(s.bytes.begin(), s.bytes.end());
  for (std::size_t start = 0; start < keyboard.size() && start < 16; ++start) {
    for (bool more : {true, false})
      for (bool in_paste : {false, true}) check_decode(std::string_view(keyboard).substr(start), more, in_paste);
  }
  const std::vector<int> keys = decoded_keys(s, {});
  bool plain = true;
  for (std::size_t i = 0; i < s.bytes.size(); ++i) plain = plain && s.bytes[i] != 0x1B && !s.delay_before[i];
  if (plain) report_difference(keys, reference_keys(s.bytes), "text without ESC");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_raw(data, size);
  check_script(data, size);
  return 0;
}
