// The newsletter text file that --from reads, over arbitrary bytes. The input is the file.
//
// The file must be accepted exactly when a reference reading of the format, written here from
// its rules and apart from the program's reader, accepts it, with the same newsletter; and
// refused at the same line when it is not. Read a block at a time, no beginning of the file may
// show a problem the whole file does not have (at the same line), nor any when the whole file is
// a newsletter. A newsletter read is written again as a text file and read back the same, and
// written as a bulletin pair whose newest newsletter, read back as a correction reads it, is the
// same newsletter.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/color_bulletin.h"
#include "bulletin/newsletter_reader.h"
#include "bulletin/plain_bulletin.h"
#include "console/cp437.h"
#include "core/run.h"
#include "fuzz_support.h"
#include "settings/color_scheme.h"

namespace {

// The reference: what the file holds as a newsletter, or the line (from 1) it is wrong at.
struct Reading {
  int problem_line = 0;  // 0: a newsletter
  std::string subject;   // as typed, not yet padded
  std::vector<std::string> lines;
};

// One UTF-8 character at text[i] by the standard's rules (shortest form, no surrogates, at most
// U+10FFFF); -1 for anything else.
long next_code_point(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  long cp = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) length = 2, cp = lead & 0x1F;
  else if ((lead & 0xF0) == 0xE0) length = 3, cp = lead & 0x0F;
  else if ((lead & 0xF8) == 0xF0) length = 4, cp = lead & 0x07;
  else return -1;
  if (i + length > text.size()) return -1;
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (c & 0x3F);
  }
  const long least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += length;
  return cp;
}

// The byte a typed newsletter stores for the character, or -1: ASCII as itself but Backspace,
// Enter, Ctrl-Z and ESC; the bell's and the line feed's glyphs as those bytes; any other glyph of
// the code page 437 table as its byte, except the glyphs of the four bytes that act.
int stored_byte(long cp) {
  if (cp < 0x80) return cp == 0x08 || cp == 0x0D || cp == 0x1A || cp == 0x1B ? -1 : static_cast<int>(cp);
  for (int b = 1; b < 256; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    if (b == 0x08 || b == 0x0D || b == 0x1A || b == 0x1B) continue;
    std::size_t i = 0;
    if (next_code_point(kCp437Glyphs[static_cast<std::size_t>(b)], i) == cp) return b;
  }
  return -1;
}

Reading reference_reading(std::string_view text) {
  Reading r;
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t lf = text.find('\n', at);
    std::string_view line = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) {
    r.problem_line = 1;
    return r;
  }
  for (std::size_t n = 0; n < lines.size() && n < 15; ++n) {
    std::string stored;
    bool bad = false;
    for (std::size_t i = 0; i < lines[n].size() && !bad;) {
      const long cp = next_code_point(lines[n], i);
      const int byte = cp < 0 ? -1 : stored_byte(cp);
      if (byte < 0) bad = true;
      else stored.push_back(static_cast<char>(byte));
    }
    const std::size_t most = n == 0 ? 30 : 78;
    if (bad || stored.size() > most || (n == 0 && stored.empty())) {
      r.problem_line = static_cast<int>(n) + 1;
      return r;
    }
    if (n == 0) r.subject = stored;
    else r.lines.push_back(stored);
  }
  if (lines.size() > 15) r.problem_line = 16;
  return r;
}

// Where the cuts of the file are tried: every one of a short file, an even spread of a long one.
std::vector<std::size_t> cuts(std::size_t size) {
  std::vector<std::size_t> out;
  const std::size_t step = size <= 512 ? 1 : size / 256;
  for (std::size_t cut = 0; cut <= size; cut += step) out.push_back(cut);
  out.push_back(size);
  return out;
}

void check_same(const Newsletter& got, const Newsletter& want, const char* what) {
  FUZZ_CHECK(got.subject.view() == want.subject.view(), "%s: the subject differs", what);
  for (std::size_t i = 0; i < 14; ++i)
    FUZZ_CHECK(got.lines[i].view() == want.lines[i].view(), "%s: line %zu differs", what, i + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Reading want = reference_reading(text);
  Newsletter read;
  read.subject = BoundedText<30>("untouched");
  const std::optional<ReadProblem> problem = read_newsletter_file(text, read);
  if (want.problem_line != 0) {
    FUZZ_CHECK(problem, "a file that is no newsletter (line %d) was read", want.problem_line);
    FUZZ_CHECK(problem->line == want.problem_line, "refused at line %d (%s), expected line %d", problem->line,
               problem->what.c_str(), want.problem_line);
    FUZZ_CHECK(read.subject.view() == "untouched", "a refused file changed the newsletter");
  } else {
    FUZZ_CHECK(!problem, "a newsletter file was refused at line %d: %s", problem->line, problem->what.c_str());
    std::string subject = want.subject;
    subject.resize(30, ' ');
    FUZZ_CHECK(read.subject.view() == subject, "the subject is \"%s\"", read.subject.str().c_str());
    for (std::size_t i = 0; i < 14; ++i) {
      const std::string line = i < want.lines.size() ? want.lines[i] : "";
      FUZZ_CHECK(read.lines[i].view() == line, "line %zu differs from the reference's", i + 1);
    }
  }

  // Read a block at a time: what a beginning shows, the whole file shows at the same line.
  for (const std::size_t cut : cuts(size)) {
    const std::optional<ReadProblem> early = newsletter_file_start_problem(text.substr(0, cut));
    if (!early) continue;
    FUZZ_CHECK(problem, "the first %zu bytes show a problem at line %d (%s), the whole file none", cut, early->line,
               early->what.c_str());
    FUZZ_CHECK(early->line == problem->line, "the first %zu bytes show line %d (%s), the whole file line %d (%s)", cut,
               early->line, early->what.c_str(), problem->line, problem->what.c_str());
  }
  if (problem) return 0;

  for (const char c : read.subject.view())
    FUZZ_CHECK(newsletter_may_hold(static_cast<unsigned char>(c)), "the subject holds 0x%02X", c & 0xFF);
  for (const auto& line : read.lines)
    for (const char c : line.view())
      FUZZ_CHECK(newsletter_may_hold(static_cast<unsigned char>(c)), "a line holds 0x%02X", c & 0xFF);

  // Written again as a text file (the rescue file's form), it reads back the same.
  std::string again;
  append_newsletter_file_text(again, read);
  Newsletter back;
  const std::optional<ReadProblem> again_problem = read_newsletter_file(again, back);
  FUZZ_CHECK(!again_problem, "the file written again is refused at line %d: %s", again_problem->line,
             again_problem->what.c_str());
  check_same(back, read, "the file written again");

  // Written as a pair, as --from writes it, and read back as a correction reads it.
  Run run;
  run.newsletter = read;
  run.setup.identity.sysop_name = BoundedText<30>(std::string("Mara Quill") + std::string(20, ' '));
  run.setup.identity.bbs_name = BoundedText<30>(std::string("The Lantern Room") + std::string(14, ' '));
  run.setup.date_stamp = BoundedText<10>("01-02-27");
  run.setup.colors = default_color_scheme();
  const std::string plain = plain_bulletin_text(run.setup, run.newsletter) + "  an older newsletter\r\n";
  NewestNewsletter newest;
  const std::optional<ReadProblem> plain_problem = read_newest_newsletter(plain, newest);
  FUZZ_CHECK(!plain_problem, "the plain bulletin written from it is refused at line %d: %s", plain_problem->line,
             plain_problem->what.c_str());
  check_same(newest.newsletter, read, "read back from the plain bulletin");
  FUZZ_CHECK(newest.date_stamp.view() == "01-02-27", "the date read back is \"%s\"", newest.date_stamp.str().c_str());
  const std::optional<ReadProblem> color_problem = check_newest_color_newsletter(color_bulletin_text(run.setup, run.newsletter));
  FUZZ_CHECK(!color_problem, "the color bulletin written from it is refused at line %d: %s", color_problem->line,
             color_problem->what.c_str());
  return 0;
}
