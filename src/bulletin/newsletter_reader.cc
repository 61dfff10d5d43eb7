#include "bulletin/newsletter_reader.h"

#include <cstdio>
#include <vector>

#include "bulletin/bulletin_layout.h"
#include "console/cp437.h"

namespace {

constexpr std::size_t kLongestSubject = 30;
constexpr std::size_t kLongestLine = 78;
constexpr int kFileLines = 1 + kNewsletterLines;

// The glyphs that stand for the bytes a typed line can hold but whose own glyph is no
// character of text: Ctrl-G and Ctrl-J. The glyphs of the other bytes that act (◘ ♪ → ←) are
// characters code page 437 text never holds.
constexpr char32_t kBellGlyph = U'\u2022';      // • for 0x07
constexpr char32_t kLineFeedGlyph = U'\u25D9';  // ◙ for 0x0A

// The byte a character of the text file stands for, or -1 when a typed newsletter can't hold it.
int newsletter_byte(char32_t cp) {
  if (cp == kBellGlyph) return 0x07;
  if (cp == kLineFeedGlyph) return 0x0A;
  if (cp < 0x80 && !newsletter_may_hold(static_cast<unsigned char>(cp))) return -1;
  return cp437_from_unicode(cp);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// How much of the end of a line read so far may be the start of a UTF-8 character whose rest is
// yet to come.
std::size_t unfinished_character(std::string_view line) {
  for (std::size_t back = 1; back <= 3 && back <= line.size(); ++back) {
    const auto byte = static_cast<unsigned char>(line[line.size() - back]);
    if ((byte & 0xC0u) == 0x80u) continue;
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// "1 character", "31 characters".
std::string characters(std::size_t n) { return std::to_string(n) + (n == 1 ? " character" : " characters"); }

// Reads line `number` of the text file (1 the subject) into `read`; `whole`: the line has ended,
// else what is read of it so far. The line's problem, or nothing.
std::optional<ReadProblem> read_file_line(std::string_view line, int number, bool whole, Newsletter& read) {
  if (number > kFileLines) {
    // Past the last line only empty lines may follow; a CR read last may be a line end's first half.
    if (!whole && line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) return std::nullopt;
    return ReadProblem{kFileLines + 1, "more than " + std::to_string(kNewsletterLines) + " lines follow the subject"};
  }
  if (!whole) line.remove_suffix(unfinished_character(line));
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    const long cp = utf8_code_point_at(line, i);
    if (cp < 0) return ReadProblem{number, "invalid UTF-8"};
    const int byte = newsletter_byte(static_cast<char32_t>(cp));
    if (byte < 0) {
      // A CR may be the first half of a CR LF line end that is yet to be read.
      if (!whole && cp == '\r' && i == line.size()) break;
      char code[24];
      std::snprintf(code, sizeof code, "U+%04lX", cp);
      return ReadProblem{number, std::string("a character a newsletter can't hold: ") + code};
    }
    out.push_back(static_cast<char>(byte));
  }
  const std::size_t limit = number == 1 ? kLongestSubject : kLongestLine;
  if (out.size() > limit)
    return ReadProblem{number, std::string(number == 1 ? "the subject" : "the line") + " has " +
                                   (whole ? "" : "at least ") + characters(out.size()) + ", at most " +
                                   std::to_string(limit) + " fit"};
  if (!whole) return std::nullopt;
  if (number == 1 && out.empty()) return ReadProblem{1, "the subject is empty"};
  if (number == 1) {
    read.subject = BoundedText<30>(out + std::string(kLongestSubject, ' '));
  } else {
    read.lines[static_cast<std::size_t>(number - 2)] = BoundedText<78>(out);
  }
  return std::nullopt;
}

// Reads a newsletter text file, or as much of one as `whole` says is read so far, line by line
// at LF (a CR before the LF left out); the problem of the first line that shows one.
std::optional<ReadProblem> read_file_lines(std::string_view text, bool whole, Newsletter& read) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  if (whole && text.empty()) return ReadProblem{1, "the subject is empty"};
  for (int number = 1; !text.empty(); ++number) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    const bool ended = lf != std::string_view::npos;
    if (ended && line.ends_with('\r')) line.remove_suffix(1);
    if (std::optional<ReadProblem> problem = read_file_line(line, number, ended || whole, read)) return problem;
    text = ended ? text.substr(lf + 1) : std::string_view();
  }
  return std::nullopt;
}

// The first lines of a bulletin, at most 24, as Append's copy reads them: a CR ends a line,
// an LF right after it belongs to the line end; a 0x1A among them is damage.
std::optional<ReadProblem> bulletin_lines(std::string_view bulletin, std::vector<std::string_view>& lines) {
  std::size_t at = 0;
  while (static_cast<int>(lines.size()) < kBulletinLines) {
    const std::size_t cr = bulletin.find('\r', at);
    const std::string_view line = bulletin.substr(at, cr == std::string_view::npos ? std::string_view::npos : cr - at);
    if (line.find('\x1A') != std::string_view::npos)
      return ReadProblem{static_cast<int>(lines.size()) + 1, "an end-of-file mark (0x1A) inside the newsletter"};
    if (cr == std::string_view::npos) break;
    lines.push_back(line);
    at = cr + 1;
    if (at < bulletin.size() && bulletin[at] == '\n') ++at;
  }
  return std::nullopt;
}

// A date as the bulletins carry it: month, day and the year's last two digits, two digits each,
// joined by hyphens.
bool is_date_stamp(std::string_view text) {
  auto number = [text](std::size_t at, int low, int high) {
    const char tens = text[at], ones = text[at + 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return false;
    const int value = (tens - '0') * 10 + (ones - '0');
    return value >= low && value <= high;
  };
  return text.size() == 8 && text[2] == '-' && text[5] == '-' && number(0, 1, 12) && number(3, 1, 31) &&
         number(6, 0, 99);
}

// The first byte of a newsletter's text in a bulletin line that no newsletter holds, as the
// problem with it; nothing when every byte may be there.
std::optional<std::string> byte_not_held(std::string_view line) {
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (newsletter_may_hold(byte)) continue;
    char text[64];
    std::snprintf(text, sizeof text, "a byte a newsletter can't hold: 0x%02X", byte);
    return text;
  }
  return std::nullopt;
}

// Takes `part` off the front of `text`; false when text does not begin with it.
bool take(std::string_view& text, std::string_view part) {
  if (text.substr(0, part.size()) != part) return false;
  text.remove_prefix(part.size());
  return true;
}

// Takes `n` characters of a field off the front of `text` into `field`.
template <std::size_t N>
bool take_field(std::string_view& text, std::size_t n, BoundedText<N>& field) {
  if (text.size() < n) return false;
  field = BoundedText<N>(text.substr(0, n));
  text.remove_prefix(n);
  return true;
}

// Reads line `number` (1 to 24) of a newsletter in the bulletin layout into `newest`;
// the part of the layout it is not, or nothing when it is that part.
const char* read_layout_line(int number, std::string_view l, const std::string& footer_line, NewestNewsletter& newest) {
  BoundedText<30> name;
  switch (number) {
    case 1:
      return l == kBulletinOpening ? nullptr : "the opening bytes";
    case 2:
      return l == box_top() ? nullptr : "the top of the header box";
    case 3:
      return take(l, kNameLineStart) && take(l, kLeftOrnament) && take(l, kNewsFromLabel) &&
                     take_field(l, kLongestSubject, name) && take(l, " ") && take(l, kRightOrnament) && l == kSideBar
                 ? nullptr
                 : "the BBS name line";
    case 4:
      return l == box_bottom() ? nullptr : "the bottom of the header box";
    case 5:
      return take(l, kTopicLabel) && take_field(l, kLongestSubject, newest.newsletter.subject) && l.empty()
                 ? nullptr
                 : "the subject line";
    case 6:
      return take(l, kSysopLabel) && take_field(l, kLongestSubject, name) && take(l, kBulletinDateLabel) &&
                     is_date_stamp(l) && take_field(l, l.size(), newest.date_stamp)
                 ? nullptr
                 : "the sysop and date line";
    case 7:
      return l == divider() ? nullptr : "the divider above the text";
    case 22:
      return l == divider() ? nullptr : "the divider below the text";
    case 23:
      return l == footer_line ? nullptr : "the footer";
    case 24:
      return l == kBulletinClosing ? nullptr : "the closing byte";
    default:
      if (!take(l, kTextMargin) || l.size() > kLongestLine) return "a text line (two spaces and at most 78 characters)";
      newest.newsletter.lines[number - 8] = BoundedText<78>(l);
      return nullptr;
  }
}

// Reads the visible lines of a newsletter in the bulletin layout; the footer is the
// plain or the color bulletin's.
std::optional<ReadProblem> read_layout(const std::vector<std::string_view>& lines, const std::string& footer_line,
                                       NewestNewsletter& newest) {
  for (int number = 1; number <= static_cast<int>(lines.size()); ++number) {
    if (const char* part = read_layout_line(number, lines[number - 1], footer_line, newest))
      return ReadProblem{number, std::string("not ") + part + " of a newsletter written by kavorn"};
    // The subject and the text are read back as typed text: held to what typing can store.
    const bool typed = number == 5 || (number >= 8 && number <= 21);
    if (typed)
      if (std::optional<std::string> what = byte_not_held(lines[number - 1])) return ReadProblem{number, *what};
  }
  if (static_cast<int>(lines.size()) < kBulletinLines) {
    const int line = static_cast<int>(lines.size()) + 1;
    return ReadProblem{line, "the newsletter's " + std::to_string(kBulletinLines) + " lines end early: line " +
                                 std::to_string(line) + " has no CR"};
  }
  return std::nullopt;
}

}  // namespace

std::string without_colors(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1B' && i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < line.size() && ((line[j] >= '0' && line[j] <= '9') || line[j] == ';')) ++j;
      if (j < line.size() && line[j] == 'm') {
        i = j;
        continue;
      }
    }
    out.push_back(line[i]);
  }
  return out;
}

void append_newsletter_file_text(std::string& out, const Newsletter& newsletter) {
  auto add = [&out](std::string_view stored) {
    for (char c : stored) {
      const auto byte = static_cast<unsigned char>(c);
      // 0x00 (from an extended key) shows as a blank on the screen but must read back as itself.
      if (byte == 0)
        out.push_back('\0');
      else
        out.append(kCp437Glyphs[byte]);
    }
    out.push_back('\n');
  };
  add(newsletter.subject.view());
  for (const BoundedText<78>& line : newsletter.lines) add(line.view());
}

bool newsletter_may_hold(unsigned char byte) { return byte == 0x07 || byte == 0x0A || !cp437_byte_acts(byte); }

std::optional<ReadProblem> read_newsletter_file(std::string_view text, Newsletter& newsletter) {
  Newsletter read;
  if (std::optional<ReadProblem> problem = read_file_lines(text, true, read)) return problem;
  newsletter = read;
  return std::nullopt;
}

std::optional<ReadProblem> newsletter_file_start_problem(std::string_view start) {
  Newsletter ignored;
  return read_file_lines(start, false, ignored);
}

std::optional<ReadProblem> read_newest_newsletter(std::string_view plain_bulletin, NewestNewsletter& newest) {
  std::vector<std::string_view> lines;
  if (std::optional<ReadProblem> problem = bulletin_lines(plain_bulletin, lines)) return problem;
  NewestNewsletter read;
  if (std::optional<ReadProblem> problem = read_layout(lines, "  " + footer(13, 2), read)) return problem;
  newest = read;
  return std::nullopt;
}

std::optional<ReadProblem> check_newest_color_newsletter(std::string_view color_bulletin) {
  std::vector<std::string_view> lines;
  if (std::optional<ReadProblem> problem = bulletin_lines(color_bulletin, lines)) return problem;
  std::vector<std::string> visible;
  for (std::string_view line : lines) visible.push_back(without_colors(line));
  std::vector<std::string_view> views(visible.begin(), visible.end());
  NewestNewsletter ignored;
  return read_layout(views, "  " + footer(14, 1) + " ", ignored);
}
