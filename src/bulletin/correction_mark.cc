/*
 * Ties a correction to one particular newsletter through a CRC-32 of the 24 lines at the top of a
 * plain bulletin. That checksum and a date go into a one-line text mark, which can later be taken
 * off the front of a text again. Writer and reader share the same prefix and fixed widths, so a
 * change to the format has to be made in both.
 */
#include "bulletin/correction_mark.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::string_view kMarkStart = "#correction of ";
constexpr int kNewsletterLinesInBulletin = 24;

constexpr std::array<std::uint32_t, 256> crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = crc_table();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a hex digit, or -1.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char b : bytes) c = kCrcTable[(c ^ static_cast<unsigned char>(b)) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::optional<std::uint32_t> newest_newsletter_crc(std::string_view plain_bulletin) {
  // Lines end as Append's copy reads them: at a CR, an LF right after it belonging to it.
  std::size_t at = 0;
  for (int line = 0; line < kNewsletterLinesInBulletin; ++line) {
    const std::size_t cr = plain_bulletin.find('\r', at);
    if (cr == std::string_view::npos) return std::nullopt;
    at = cr + 1;
    if (at < plain_bulletin.size() && plain_bulletin[at] == '\n') ++at;
  }
  // The line ends are summed too: the same text ended by CR alone gives another value than with CR
  // LF.
  return crc32_of(plain_bulletin.substr(0, at));
}

std::string correction_mark_line(const CorrectionMark& mark) {
  char crc[16];
  // Zero-padded because the reader insists on eight digits: 0x1A2B is written as 00001A2B.
  std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(mark.crc));
  return std::string(kMarkStart) + mark.date_stamp + " " + crc + "\n";
}

bool take_correction_mark(std::string_view& text, CorrectionMark& mark) {
  if (text.substr(0, kMarkStart.size()) != kMarkStart) return false;
  const std::size_t lf = text.find('\n');
  std::string_view line = text.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line.remove_prefix(kMarkStart.size());
  // MM-DD-YY, a space, eight hex digits.
  const bool date_ok = line.size() == 17 && is_digit(line[0]) && is_digit(line[1]) && line[2] == '-' &&
                       is_digit(line[3]) && is_digit(line[4]) && line[5] == '-' && is_digit(line[6]) &&
                       is_digit(line[7]) && line[8] == ' ';
  std::uint32_t crc = 0;
  // Starting from date_ok keeps the loop off lines that aren't 17 characters long, where line[i]
  // could run past the end. The date is checked for shape only, so 99-99-99 passes.
  bool crc_ok = date_ok;
  for (std::size_t i = 9; crc_ok && i < 17; ++i) {
    const int v = hex_value(line[i]);
    crc_ok = v >= 0;
    crc = (crc << 4) | static_cast<std::uint32_t>(v < 0 ? 0 : v);
  }
  if (!crc_ok) return false;
  // Nothing is stored until the whole line has passed, so a refusal leaves both mark and text as
  // they were.
  mark.date_stamp = std::string(line.substr(0, 8));
  mark.crc = crc;
  text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  return true;
}
