#include "console/key_decoder.h"

#include "console/backend.h"
#include "console/cp437.h"

namespace {

constexpr char kEsc = '\x1b';
constexpr std::size_t kLongestSequence = 32;  // a sequence longer than this is no key: dropped to its end

constexpr int kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79;
constexpr int kPageUp = 73, kPageDown = 81, kInsert = 82, kDelete = 83;
constexpr int kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65, kF8 = 66;
constexpr int kF9 = 67, kF10 = 68, kF11 = 133, kF12 = 134, kShiftTab = 15, kCtrlAt = 3;

struct LetterKey {
  char final;    // the sequence's last byte
  int scan_code;
};

// CSI or SS3 and a letter: xterm's cursor and function keys, rxvt's shifted and controlled arrows.
constexpr LetterKey kLetterKeys[] = {
    {'A', kUp},  {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome}, {'F', kEnd},
    {'P', kF1},  {'Q', kF2},   {'R', kF3},    {'S', kF4},   {'a', kUp},   {'b', kDown},
    {'c', kRight}, {'d', kLeft},
};

struct NumberedKey {
  int number;    // the first parameter of CSI n ~
  int scan_code;
};

// CSI n ~ of VT220, xterm, the Linux console and screen; rxvt's Home 7 and End 8 and its
// F1-F4 at 11-14.
constexpr NumberedKey kNumberedKeys[] = {
    {1, kHome},  {2, kInsert}, {3, kDelete}, {4, kEnd},  {5, kPageUp}, {6, kPageDown},
    {7, kHome},  {8, kEnd},    {11, kF1},    {12, kF2},  {13, kF3},    {14, kF4},
    {15, kF5},   {17, kF6},    {18, kF7},    {19, kF8},  {20, kF9},    {21, kF10},
    {23, kF11},  {24, kF12},
};

KeyDecodeResult key(std::size_t length, int code) { return {KeyDecodeOutcome::kKey, length, code, 0}; }
KeyDecodeResult extended(std::size_t length, int scan_code) {
  return {KeyDecodeOutcome::kKey, length, 0, scan_code};
}
KeyDecodeResult drop(std::size_t length) { return {KeyDecodeOutcome::kDrop, length, 0, 0}; }
KeyDecodeResult need_more() { return {KeyDecodeOutcome::kNeedMore, 0, 0, 0}; }
KeyDecodeResult outcome(KeyDecodeOutcome what, std::size_t length) { return {what, length, 0, 0}; }

constexpr std::string_view kPasteOpening = "\x1b[200~";
constexpr std::string_view kPasteClosing = "\x1b[201~";

// Waits for more while more may come and the bytes are not yet too many for a key; a longer
// sequence is dropped to its end, however long.
KeyDecodeResult unfinished(std::string_view bytes, bool more_may_come) {
  if (!more_may_come) return drop(bytes.size());
  return bytes.size() < kLongestSequence ? need_more() : outcome(KeyDecodeOutcome::kLongSequence, bytes.size());
}

// A character of code page 437 that arrived as text. The bytes that act (see cp437.h) and 0 are
// not held as text; the other control bytes are kept apart from the control keys of the same code.
KeyDecodeResult text_character(std::size_t length, int byte) {
  if (byte <= 0 || cp437_byte_acts(byte)) return drop(length);
  return key(length, byte < 0x20 || byte == 0x7F ? kTextKey + byte : byte);
}

// The parameters before the first ';' (or all of them) as a number; -1 when empty, 0 when not digits.
int first_parameter(std::string_view parameters) {
  const std::string_view first = parameters.substr(0, parameters.find(';'));
  if (first.empty()) return -1;
  int n = 0;
  for (char c : first) {
    if (c < '0' || c > '9' || n > 999) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A letter key takes no parameter, or 1 and a modifier (CSI 1;5A): the modified forms are the same key.
bool letter_parameters_fit(std::string_view parameters) {
  const int first = first_parameter(parameters);
  if (first != -1 && first != 1) return false;
  const std::size_t semicolon = parameters.find(';');
  if (semicolon == std::string_view::npos) return true;
  const int modifier = first_parameter(parameters.substr(semicolon + 1));
  return modifier >= 1 && modifier <= 16 && parameters.find(';', semicolon + 1) == std::string_view::npos;
}

KeyDecodeResult letter_key(std::size_t length, std::string_view parameters, char final) {
  if (!letter_parameters_fit(parameters)) return drop(length);
  for (const LetterKey& k : kLetterKeys)
    if (k.final == final) return extended(length, k.scan_code);
  return drop(length);
}

// ESC [ ... : parameters, intermediates, a final byte. rxvt ends its shifted keys with '$', which is
// taken as a final here; the Linux console's F1-F5 are ESC [ [ A to E.
KeyDecodeResult decode_csi(std::string_view bytes, bool more_may_come) {
  if (bytes.size() > 2 && bytes[2] == '[') {
    if (bytes.size() == 3) return unfinished(bytes, more_may_come);
    const char letter = bytes[3];
    if (letter >= 'A' && letter <= 'E') return extended(4, kF1 + (letter - 'A'));
    return letter >= 0x40 && letter <= 0x7E ? drop(4) : drop(3);
  }
  std::size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  const std::size_t parameters_end = i;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F && bytes[i] != '$') ++i;
  if (i == bytes.size()) return unfinished(bytes, more_may_come);
  const char final = bytes[i];
  if (final != '$' && (final < 0x40 || final > 0x7E)) return drop(i);  // cut off by another key
  const std::size_t length = i + 1;
  if (i != parameters_end) return drop(length);  // intermediates: nothing a key sends
  const std::string_view parameters = bytes.substr(2, parameters_end - 2);
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    const int number = first_parameter(parameters);
    for (const NumberedKey& k : kNumberedKeys)
      if (k.number == number) return extended(length, k.scan_code);
    return drop(length);
  }
  if (final == 'Z' && parameters.empty()) return extended(length, kShiftTab);
  return letter_key(length, parameters, final);
}

// ESC O ... : xterm's application cursor keys and F1-F4, rxvt's controlled arrows, the keypad's Enter.
KeyDecodeResult decode_ss3(std::string_view bytes, bool more_may_come) {
  std::size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  if (i == bytes.size()) return unfinished(bytes, more_may_come);
  const char final = bytes[i];
  if (final < 0x40 || final > 0x7E) return drop(i);
  if (final == 'M') return key(i + 1, 13);
  // Old xterms put the modifier straight after the O (ESC O 5 P): the same key.
  const std::string_view parameters = bytes.substr(2, i - 2);
  if (!parameters.empty() && parameters.find(';') == std::string_view::npos)
    return letter_key(i + 1, "1;" + std::string(parameters), final);
  return letter_key(i + 1, parameters, final);
}

KeyDecodeResult decode_escape(std::string_view bytes, bool more_may_come) {
  if (bytes.size() == 1) return more_may_come ? need_more() : key(1, 27);
  const char next = bytes[1];
  if (next == '[') return decode_csi(bytes, more_may_come);
  if (next == 'O') return decode_ss3(bytes, more_may_come);
  if (next == kEsc) {
    // ESC ESC [ ... is rxvt's Alt with a cursor or function key: the same key.
    if (bytes.size() == 2) return more_may_come ? need_more() : key(1, 27);
    if (bytes[2] != '[' && bytes[2] != 'O') return key(1, 27);
    // A paste that follows an ESC at once: the ESC is the key, and the paste begins after it.
    if (bytes.substr(1, kPasteOpening.size()) == kPasteOpening) return key(1, 27);
    KeyDecodeResult inner = decode_escape(bytes.substr(1), more_may_come);
    if (inner.outcome != KeyDecodeOutcome::kNeedMore) ++inner.length;
    return inner;
  }
  // OSC, DCS, APC, PM and SOS: a terminal string, never a key.
  if (next == ']' || next == 'P' || next == '_' || next == '^' || next == 'X')
    return outcome(KeyDecodeOutcome::kStringStart, 2);
  // ESC and a printable character is Alt with a key, which the PC keyboard here does not give.
  if (next >= 0x20 && next <= 0x7E) return drop(2);
  return key(1, 27);
}

// A UTF-8 character: its code page 437 byte, dropped when code page 437 lacks it or the bytes are not UTF-8.
KeyDecodeResult decode_utf8(std::string_view bytes, bool more_may_come) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length;
  char32_t code_point;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2, code_point = lead & 0x1Fu;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, code_point = lead & 0x0Fu;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, code_point = lead & 0x07u;
  else
    return drop(1);
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return more_may_come ? need_more() : drop(i);
    const auto c = static_cast<unsigned char>(bytes[i]);
    if ((c & 0xC0u) != 0x80u) return drop(i);
    code_point = (code_point << 6) | (c & 0x3Fu);
  }
  const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
    return drop(length);
  return text_character(length, cp437_from_unicode(code_point));
}

// A byte 0x80-0xFF in the terminal's character set.
KeyDecodeResult decode_high_byte(std::string_view bytes, bool more_may_come, const KeyCharset& charset) {
  const auto byte = static_cast<unsigned char>(bytes[0]);
  switch (charset.charset) {
    case TerminalCharset::kUtf8:
      return decode_utf8(bytes, more_may_come);
    case TerminalCharset::kCp437:
      return key(1, byte);
    default:
      return text_character(1, charset.high_bytes[byte - 0x80]);
  }
}

// Inside a paste: the text, each line break one Enter, a tab a blank; escape sequences and other
// control bytes are dropped, so nothing pasted acts as a key but Enter.
KeyDecodeResult decode_pasted(std::string_view bytes, bool more_may_come, const KeyCharset& charset) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == 0x1B) {
    if (bytes.substr(0, kPasteClosing.size()) == kPasteClosing)
      return outcome(KeyDecodeOutcome::kPasteEnd, kPasteClosing.size());
    if (bytes.size() >= 2 && bytes[1] == kEsc) return drop(1);
    const KeyDecodeResult r = decode_escape(bytes, more_may_come);
    return r.outcome == KeyDecodeOutcome::kKey ? drop(r.length) : r;
  }
  if (first == '\r') {
    if (bytes.size() == 1) return more_may_come ? need_more() : key(1, 13);
    return key(bytes[1] == '\n' ? 2 : 1, 13);
  }
  if (first == '\n') return key(1, 13);
  if (first == '\t') return key(1, ' ');
  if (first < 0x20 || first == 0x7F) return drop(1);
  if (first < 0x80) return key(1, first);
  return decode_high_byte(bytes, more_may_come, charset);
}

// Drops the rest of a terminal string (to BEL, ST, or the ESC of what follows it) or of a long
// sequence (to its final byte, or a byte no sequence holds); with the escape delay passed, all
// that came. The reader stops skipping once the end is found.
void skip_to_end(KeyReader& reader, bool more_may_come) {
  const std::string& p = reader.pending;
  std::size_t i = 0;
  bool ended = false;
  while (i < p.size() && !ended) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (reader.skipping == KeySkip::kString) {
      if (c == 0x07) {
        ++i, ended = true;
      } else if (c == 0x1B) {
        if (i + 1 == p.size()) break;  // ST or another sequence: the next byte says
        if (p[i + 1] == '\\') i += 2;
        ended = true;
      } else {
        ++i;
      }
    } else if (c >= 0x40 && c <= 0x7E) {
      ++i, ended = true;
    } else if (c < 0x20 || c > 0x3F) {
      ended = true;
    } else {
      ++i;
    }
  }
  reader.pending.erase(0, i);
  if (!ended && !more_may_come) {
    reader.pending.clear();
    ended = true;
  }
  if (ended) reader.skipping = KeySkip::kNothing;
}

}  // namespace

KeyDecodeResult decode_key(std::string_view bytes, bool more_may_come, const KeyCharset& charset, bool in_paste) {
  if (bytes.empty()) return need_more();
  if (in_paste) return decode_pasted(bytes, more_may_come, charset);
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == 0x1B) {
    if (bytes.substr(0, kPasteOpening.size()) == kPasteOpening)
      return outcome(KeyDecodeOutcome::kPasteStart, kPasteOpening.size());
    return decode_escape(bytes, more_may_come);
  }
  if (first == 0x7F || first == 0x08) return key(1, 8);
  if (first == 0x00) return extended(1, kCtrlAt);  // Ctrl-@ (Ctrl-Space), as the PC gives it
  if (first < 0x80) return key(1, first);
  return decode_high_byte(bytes, more_may_come, charset);
}

int escape_delay_from(const char* setting) {
  if (setting == nullptr || *setting == '\0') return kDefaultEscapeDelayMs;
  int value = 0;
  for (const char* c = setting; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return kDefaultEscapeDelayMs;
    value = value * 10 + (*c - '0');
    if (value > 10000) return kDefaultEscapeDelayMs;
  }
  return value;
}

int next_key(KeyReader& reader, const ByteSource& source) {
  if (reader.scan_code_due >= 0) {
    const int scan_code = reader.scan_code_due;
    reader.scan_code_due = -1;
    return scan_code;
  }
  bool more_may_come = true;  // false once the escape delay has passed after the last byte read
  for (;;) {
    if (reader.skipping != KeySkip::kNothing) skip_to_end(reader, more_may_come);
    // The LF of a pasted CR LF whose CR was taken alone, the two having come in reads apart.
    if (reader.in_paste && reader.paste_after_cr && !reader.pending.empty()) {
      reader.paste_after_cr = false;
      if (reader.pending[0] == '\n') {
        reader.pending.erase(0, 1);
        continue;
      }
    }
    if (reader.skipping == KeySkip::kNothing) {
      const KeyDecodeResult r = decode_key(reader.pending, more_may_come, reader.charset, reader.in_paste);
      if (r.outcome != KeyDecodeOutcome::kNeedMore) {
        reader.paste_after_cr = reader.in_paste && r.outcome == KeyDecodeOutcome::kKey && r.length == 1 &&
                                reader.pending[0] == '\r';
        reader.pending.erase(0, r.length);
        more_may_come = true;
        switch (r.outcome) {
          case KeyDecodeOutcome::kKey:
            if (r.key == 0) reader.scan_code_due = r.scan_code;
            return reader.in_paste ? r.key + kPastedKey : r.key;
          case KeyDecodeOutcome::kStringStart:
            reader.skipping = KeySkip::kString;
            break;
          case KeyDecodeOutcome::kLongSequence:
            reader.skipping = KeySkip::kSequence;
            break;
          case KeyDecodeOutcome::kPasteStart:
            reader.in_paste = true;
            break;
          case KeyDecodeOutcome::kPasteEnd:
            reader.in_paste = false;
            break;
          default:
            break;
        }
        continue;
      }
    }
    // Only the rest of a begun sequence is awaited for the escape delay; a first byte as long as it
    // takes, but inside a paste no longer than a paste may pause.
    const bool begun = !reader.pending.empty() || reader.skipping != KeySkip::kNothing;
    const int byte = source(begun ? reader.escape_delay_ms : reader.in_paste ? kPasteIdleMs : -1);
    if (byte == kInputEnd) {
      if (!begun) return kBreakKey;
      more_may_come = false;  // what was begun is taken as it stands, then the end comes
      continue;
    }
    if (byte == kNoByte && !begun) {
      // A paste whose closing marker never came is over: the keys after it act again.
      reader.in_paste = reader.paste_after_cr = false;
      continue;
    }
    if (byte == kNoByte) {
      more_may_come = false;
      continue;
    }
    reader.pending.push_back(static_cast<char>(byte));
    more_may_come = true;
  }
}
