// The key decoder over arbitrary keyboard bytes. Input: the bytes a terminal
// sends; a byte 0xFF stands for the escape delay passing at that point (no
// further byte within it), so a lone ESC can be told from the start of a
// sequence. Every key is 0 to 255, an extended key comes as 0 and then a scan
// code of the PC keyboard, and an ESC that begins a sequence never comes out as
// the ESC key with the rest of that sequence behind it. Text without ESC arrives
// byte for byte, UTF-8 as the code page 437 characters it names.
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

bool is_extended(const KeyDecodeResult& r) { return r.outcome == KeyDecodeOutcome::kKey && r.key == 0; }

// What decode_key says about any bytes, whether or not more may come.
void check_decode(std::string_view bytes, bool more_may_come) {
  const KeyDecodeResult r = decode_key(bytes, more_may_come);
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
    FUZZ_CHECK(r.key >= 0 && r.key <= 255, "key code %d", r.key);
    if (is_extended(r)) FUZZ_CHECK(kScanCodes.count(r.scan_code) == 1, "scan code %d", r.scan_code);
  }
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
    const int byte = cp437_from_unicode(code_point);
    if (byte >= 0) keys.push_back(byte);
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The keyboard bytes, and before which of them the escape delay passes.
  std::vector<int> bytes;
  std::vector<bool> delay_before;
  bool delay = false;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == kDelayMark) {
      delay = true;
      continue;
    }
    bytes.push_back(data[i]);
    delay_before.push_back(delay);
    delay = false;
  }
  const std::string keyboard(bytes.begin(), bytes.end());
  for (std::size_t start = 0; start < keyboard.size() && start < 64; ++start) {
    check_decode(std::string_view(keyboard).substr(start), true);
    check_decode(std::string_view(keyboard).substr(start), false);
  }

  std::size_t handed_out = 0;  // bytes the source has given
  bool delay_taken = false;     // the delay before the next byte has been seen by the reader
  const ByteSource source = [&](int timeout_ms) {
    if (handed_out == bytes.size()) return kInputEnd;
    if (timeout_ms >= 0 && delay_before[handed_out] && !delay_taken) {
      delay_taken = true;
      return kNoByte;
    }
    delay_taken = false;
    return bytes[handed_out++];
  };
  KeyReader reader;
  std::vector<int> keys;
  bool scan_code_next = false;
  for (std::size_t reads = 0;; ++reads) {
    FUZZ_CHECK(reads <= 2 * bytes.size() + 1, "%zu keys from %zu bytes", reads, bytes.size());
    const int key = next_key(reader, source);
    if (key == kBreakKey) {
      FUZZ_CHECK(!scan_code_next, "the input ended between an extended key's two codes");
      FUZZ_CHECK(handed_out == bytes.size(), "the end of input came with %zu bytes unread", bytes.size() - handed_out);
      break;
    }
    FUZZ_CHECK(key >= 0 && key <= 255, "key code %d", key);
    if (scan_code_next) {
      FUZZ_CHECK(kScanCodes.count(key) == 1, "an extended key with scan code %d", key);
      scan_code_next = false;
      keys.push_back(key);
      continue;
    }
    scan_code_next = key == 0;
    const std::size_t consumed = handed_out - reader.pending.size();
    if (key == 27 && consumed >= 1 && bytes[consumed - 1] == 0x1B && consumed < bytes.size()) {
      const int next = bytes[consumed];
      FUZZ_CHECK(delay_before[consumed] || (next != '[' && next != 'O'),
                 "the ESC at byte %zu came out as a key, with the '%c' of its sequence behind it", consumed - 1, next);
    }
    keys.push_back(key);
  }

  bool plain = true;
  for (std::size_t i = 0; i < bytes.size(); ++i) plain = plain && bytes[i] != 0x1B && !delay_before[i];
  if (!plain) return 0;
  const std::vector<int> want = reference_keys(bytes);
  FUZZ_CHECK(keys == want, "text without ESC gave %zu key codes, expected %zu", keys.size(), want.size());
  return 0;
}
