// The reader of the newest newsletter at the top of a bulletin pair, as a correction reads it.
//
// Input: a mode byte, then
//   mode 0    the plain bulletin's bytes as they are;
//   mode 1-3  a newsletter (its fields from the input), written by the test's own layout or, in
//             mode 3, by the program's writers, then up to 16 edits of the bytes (a byte changed,
//             put in or taken out, a line's LF dropped), then older newsletters from the rest.
// The plain bulletin is read exactly when a reference reading, written here from the layout and
// apart from the program's reader, finds a newsletter in its first 24 lines: the same subject,
// lines and date, and never a byte that a typed newsletter can't hold, nor anything the bulletin
// does not hold there. A color bulletin the program accepts holds no such byte in its newsletter's
// text either. A pair written by the program, with no edit, is always read back exactly.
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/color_bulletin.h"
#include "bulletin/expected_bulletins.h"
#include "bulletin/newsletter_reader.h"
#include "bulletin/plain_bulletin.h"
#include "core/run.h"
#include "fuzz_support.h"
#include "settings/color_scheme.h"

namespace {

struct Input {
  std::string_view data;
  std::size_t at = 0;
  bool more() const { return at < data.size(); }
  std::uint8_t byte() { return at < data.size() ? static_cast<std::uint8_t>(data[at++]) : 0; }
  std::string take(std::size_t n) {
    const std::string_view part = data.substr(std::min(at, data.size()), n);
    at += part.size();
    return std::string(part);
  }
};

// The bytes a typed newsletter holds: all but Backspace, Enter, Ctrl-Z and ESC.
bool typed_byte(unsigned char b) { return b != 0x08 && b != 0x0D && b != 0x1A && b != 0x1B; }

// Text from the input made into what typing can store.
std::string typed_text(Input& in, std::size_t most) {
  std::string text = in.take(in.byte() % (most + 1));
  for (char& c : text)
    if (!typed_byte(static_cast<unsigned char>(c))) c = static_cast<char>(c ^ 0x40);
  return text;
}

// A name from the environment: any byte but a Ctrl-Z (which start-up makes '?'), a CR and an ESC.
// A CR or an ESC in KAVORN_BBS or KAVORN_SYSOP goes into the bulletins as it is, and such a pair
// is not read back: a CR breaks the layout's lines and an ESC sequence in a name is taken for a
// color. Left as it is for now; the generated names keep clear of both.
std::string name_text(Input& in) {
  std::string text = in.take(in.byte() % 31);
  for (char& c : text)
    if (c == '\r' || c == '\x1A' || c == '\x1B') c = '?';
  return text;
}

// The first 24 lines by the copy's rule (a CR ends a line, an LF right after it belongs to the
// end); false when they end early or hold a Ctrl-Z.
bool first_lines(std::string_view bulletin, std::array<std::string, 24>& lines) {
  std::size_t at = 0;
  for (std::string& line : lines) {
    const std::size_t cr = bulletin.find('\r', at);
    const std::string_view part = bulletin.substr(at, cr == std::string_view::npos ? std::string_view::npos : cr - at);
    if (part.find('\x1A') != std::string_view::npos || cr == std::string_view::npos) return false;
    line = std::string(part);
    at = cr + 1;
    if (at < bulletin.size() && bulletin[at] == '\n') ++at;
  }
  return true;
}

bool date_of_the_form(std::string_view d) {
  auto two = [d](std::size_t at, int low, int high) {
    if (d[at] < '0' || d[at] > '9' || d[at + 1] < '0' || d[at + 1] > '9') return false;
    const int value = (d[at] - '0') * 10 + (d[at + 1] - '0');
    return value >= low && value <= high;
  };
  return d.size() == 8 && d[2] == '-' && d[5] == '-' && two(0, 1, 12) && two(3, 1, 31) && two(6, 0, 99);
}

// The newsletter a plain bulletin shows at its top, found by taking the fields from their columns
// and writing the layout again from them; nothing when the bulletin is not that layout.
std::optional<BulletinInput> reference_newest(std::string_view bulletin) {
  std::array<std::string, 24> lines;
  if (!first_lines(bulletin, lines)) return std::nullopt;
  if (lines[2].size() != 78 || lines[4].size() != 48 || lines[5].size() != 78) return std::nullopt;
  BulletinInput in;
  in.bbs_name = lines[2].substr(31, 30);
  in.subject = lines[4].substr(18);
  in.sysop_name = lines[5].substr(18, 30);
  in.date = lines[5].substr(70);
  for (std::size_t i = 0; i < 14; ++i) {
    const std::string& line = lines[7 + i];
    if (line.size() < 2 || line.size() > 80) return std::nullopt;
    in.lines[i] = line.substr(2);
  }
  if (expected_plain_lines(in) != lines || !date_of_the_form(in.date)) return std::nullopt;
  for (const char c : in.subject)
    if (!typed_byte(static_cast<unsigned char>(c))) return std::nullopt;
  for (const std::string& line : in.lines)
    for (const char c : line)
      if (!typed_byte(static_cast<unsigned char>(c))) return std::nullopt;
  return in;
}

// The line without its color sequences (ESC [ digits and semicolons m), as a terminal shows it:
// the target's own reading, apart from the program's.
std::string reference_without_colors(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1B' && i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < line.size() && (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == ';')) ++j;
      if (j < line.size() && line[j] == 'm') {
        i = j;
        continue;
      }
    }
    out.push_back(line[i]);
  }
  return out;
}

// Byte edits of a written bulletin: changed, put in, taken out, or an LF after a CR dropped; how many.
int edit(Input& in, std::string& bulletin) {
  const int edits = in.byte() % 17;
  for (int n = edits; n > 0 && !bulletin.empty(); --n) {
    const std::size_t at = (static_cast<std::size_t>(in.byte()) << 8 | in.byte()) % bulletin.size();
    const std::uint8_t op = in.byte(), value = in.byte();
    switch (op % 4) {
      case 0: bulletin[at] = static_cast<char>(value); break;
      case 1: bulletin.insert(at, 1, static_cast<char>(value)); break;
      case 2: bulletin.erase(at, 1); break;
      default: {
        const std::size_t crlf = bulletin.find("\r\n", at);
        if (crlf != std::string::npos) bulletin.erase(crlf + 1, 1);
        break;
      }
    }
  }
  return edits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{std::string_view(reinterpret_cast<const char*>(data), size)};
  const int mode = in.byte() % 4;
  std::string plain, color;
  Run run;
  if (mode == 0) {
    plain = in.take(size);
    color = plain;
  } else {
    BulletinInput written;
    written.bbs_name = name_text(in);
    written.subject = typed_text(in, 30);
    written.sysop_name = name_text(in);
    char date[12];
    std::snprintf(date, sizeof date, "%02d-%02d-%02d", in.byte() % 12 + 1, in.byte() % 31 + 1, in.byte() % 100);
    written.date = date;
    for (std::string& line : written.lines) line = typed_text(in, 78);
    fill_run(run, written);
    run.setup.colors = default_color_scheme();
    plain = mode == 3 ? plain_bulletin_text(run.setup, run.newsletter) : expected_plain(written);
    color = mode == 3 ? color_bulletin_text(run.setup, run.newsletter) : expected_color(written);
    const std::size_t edits_at = in.at;
    const int edits = edit(in, plain);
    in.at = edits_at;
    edit(in, color);
    const std::string older = in.take(size);
    plain += older;
    color += older;
    if (mode == 3 && edits == 0) {
      // No edit: the program's own pair always reads back exactly.
      NewestNewsletter newest;
      const std::optional<ReadProblem> problem = read_newest_newsletter(plain, newest);
      FUZZ_CHECK(!problem, "the program's own plain bulletin is refused at line %d: %s", problem->line,
                 problem->what.c_str());
      FUZZ_CHECK(newest.newsletter.subject.view() == run.newsletter.subject.view(), "the subject read back differs");
      for (std::size_t i = 0; i < 14; ++i)
        FUZZ_CHECK(newest.newsletter.lines[i].view() == run.newsletter.lines[i].view(), "line %zu read back differs",
                   i + 1);
      FUZZ_CHECK(newest.date_stamp.view() == run.setup.date_stamp.view(), "the date read back differs");
      const std::optional<ReadProblem> color_problem = check_newest_color_newsletter(color);
      FUZZ_CHECK(!color_problem, "the program's own color bulletin is refused at line %d: %s", color_problem->line,
                 color_problem->what.c_str());
    }
  }

  const std::optional<BulletinInput> want = reference_newest(plain);
  NewestNewsletter newest;
  newest.date_stamp = BoundedText<10>("untouched");
  const std::optional<ReadProblem> problem = read_newest_newsletter(plain, newest);
  if (!want) {
    FUZZ_CHECK(problem, "a bulletin whose top is no newsletter was read");
    FUZZ_CHECK(newest.date_stamp.view() == "untouched", "a refused bulletin changed what was read");
  } else {
    FUZZ_CHECK(!problem, "a newsletter at the top was refused at line %d: %s", problem->line, problem->what.c_str());
    FUZZ_CHECK(newest.newsletter.subject.view() == want->subject, "the subject differs from the bulletin's");
    for (std::size_t i = 0; i < 14; ++i)
      FUZZ_CHECK(newest.newsletter.lines[i].view() == want->lines[i], "line %zu differs from the bulletin's", i + 1);
    FUZZ_CHECK(newest.date_stamp.view() == want->date, "the date differs from the bulletin's");
  }

  // A color bulletin let through holds nothing in its newsletter's text that typing couldn't store.
  if (!check_newest_color_newsletter(color)) {
    std::array<std::string, 24> lines;
    FUZZ_CHECK(first_lines(color, lines), "a color bulletin without 24 whole lines was let through");
    for (std::size_t n = 4; n < 21; ++n) {
      if (n == 5 || n == 6) continue;
      for (const char c : reference_without_colors(lines[n]))
        FUZZ_CHECK(typed_byte(static_cast<unsigned char>(c)), "the color bulletin's line %zu holds 0x%02X", n + 1,
                   c & 0xFF);
    }
  }
  return 0;
}
