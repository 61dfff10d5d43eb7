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
  // Those bytes themselves are refused too (Backspace, Enter, Ctrl-Z, ESC), but a bell.
  if (cp != 0x07 && cp437_byte_acts(static_cast<int>(cp))) return -1;
  return cp437_from_unicode(cp);
}

// One line of the text file in code page 437, or the problem with it.
std::optional<std::string> code_page_line(std::string_view line, int number, std::optional<ReadProblem>& problem) {
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    const long cp = utf8_code_point_at(line, i);
    if (cp < 0) {
      problem = ReadProblem{number, "invalid UTF-8"};
      return std::nullopt;
    }
    const int byte = newsletter_byte(static_cast<char32_t>(cp));
    if (byte < 0) {
      char code[24];
      std::snprintf(code, sizeof code, "U+%04lX", cp);
      problem = ReadProblem{number, std::string("a character a newsletter can't hold: ") + code};
      return std::nullopt;
    }
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

// The file's lines at LF, a CR before the LF left out; empty lines at the end are dropped.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// "1 character", "31 characters".
std::string characters(std::size_t n) { return std::to_string(n) + (n == 1 ? " character" : " characters"); }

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
                     !l.empty() && take_field(l, l.size(), newest.date_stamp) && l.empty()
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
  for (int number = 1; number <= static_cast<int>(lines.size()); ++number)
    if (const char* part = read_layout_line(number, lines[number - 1], footer_line, newest))
      return ReadProblem{number, std::string("not ") + part + " of a newsletter written by kavorn"};
  if (static_cast<int>(lines.size()) < kBulletinLines) {
    const int line = static_cast<int>(lines.size()) + 1;
    return ReadProblem{line, "the newsletter's " + std::to_string(kBulletinLines) + " lines end early: line " +
                                 std::to_string(line) + " has no CR"};
  }
  return std::nullopt;
}

// The line without its color sequences (ESC, "[", digits and semicolons, "m").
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

}  // namespace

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

std::optional<ReadProblem> read_newsletter_file(std::string_view text, Newsletter& newsletter) {
  const std::vector<std::string_view> lines = text_lines(text);
  if (static_cast<int>(lines.size()) > kFileLines)
    return ReadProblem{kFileLines + 1, "more than " + std::to_string(kNewsletterLines) + " lines follow the subject"};
  Newsletter read;
  for (int number = 1; number <= static_cast<int>(lines.size()); ++number) {
    std::optional<ReadProblem> problem;
    const std::optional<std::string> line = code_page_line(lines[number - 1], number, problem);
    if (!line) return problem;
    const std::size_t limit = number == 1 ? kLongestSubject : kLongestLine;
    if (line->size() > limit)
      return ReadProblem{number, std::string(number == 1 ? "the subject" : "the line") + " has " +
                                     characters(line->size()) + ", at most " + std::to_string(limit) + " fit"};
    if (number == 1)
      read.subject = BoundedText<30>(*line + std::string(kLongestSubject, ' '));
    else
      read.lines[number - 2] = BoundedText<78>(*line);
    if (number == 1 && line->empty()) return ReadProblem{1, "the subject is empty"};
  }
  if (lines.empty()) return ReadProblem{1, "the subject is empty"};
  newsletter = read;
  return std::nullopt;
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
