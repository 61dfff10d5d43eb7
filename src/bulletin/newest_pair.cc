#include "bulletin/newest_pair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "bulletin/newsletter_reader.h"
#include "console/cp437.h"
#include "console/program_end.h"
#include "core/run_error.h"

namespace {

constexpr int kRefusedStatus = 2;  // as for a damaged bulletin: nothing was changed
constexpr int kFooterLine = 23;    // the one line the plain and the color bulletin word differently

// The first 24 lines of a bulletin as Append's copy reads them: a CR ends a line, an LF right
// after it belongs to the line end. Fewer when the top ends early.
std::vector<std::string_view> top_lines(std::string_view top, std::size_t& end) {
  std::vector<std::string_view> lines;
  end = 0;
  while (static_cast<int>(lines.size()) < kBulletinLines) {
    const std::size_t cr = top.find('\r', end);
    if (cr == std::string_view::npos) break;
    lines.push_back(top.substr(end, cr - end));
    end = cr + 1;
    if (end < top.size() && top[end] == '\n') ++end;
  }
  return lines;
}

// Ends the run, nothing changed, with the reason said once the terminal is back.
[[noreturn]] void refuse(Run& run, const std::string& name, const std::string& what) {
  run.ending.closing_words += "kavorn: " + utf8_from_cp437(name) + ": " + what + "; nothing was changed\n";
  throw ProgramEnd{kRefusedStatus};
}

}  // namespace

std::string newest_newsletter_bytes(std::string_view bulletin_top) {
  std::size_t end = 0;
  top_lines(bulletin_top, end);
  return std::string(bulletin_top.substr(0, end));
}

std::string pair_difference(std::string_view plain_top, std::string_view color_top) {
  std::size_t end = 0;
  const std::vector<std::string_view> plain_lines = top_lines(plain_top, end);
  const std::vector<std::string_view> color_lines = top_lines(color_top, end);
  NewestNewsletter plain, color;
  if (plain_lines.size() < kFooterLine || read_newest_newsletter(plain_top, plain)) return "the plain bulletin";
  // The color bulletin read as the plain one: its colors taken out, the plain one's footer in its place.
  std::string seen;
  for (std::size_t i = 0; i < color_lines.size(); ++i)
    seen += (i + 1 == kFooterLine ? std::string(plain_lines[i]) : without_colors(color_lines[i])) + "\r\n";
  if (read_newest_newsletter(seen, color)) return "the color bulletin";
  if (plain.newsletter.subject.view() != color.newsletter.subject.view()) return "the subject";
  if (plain.date_stamp.view() != color.date_stamp.view()) return "the date";
  for (int k = 0; k < kNewsletterLines; ++k)
    if (plain.newsletter.lines[k].view() != color.newsletter.lines[k].view()) return "line " + std::to_string(k + 1);
  return "";
}

bool read_bulletin_top(const DosPlace& place, std::string& top, std::string& error) {
  if (!place.found()) {
    error = place.dos_error == kInvalidDrive ? "the drive can't be selected" : std::strerror(ENOENT);
    return false;
  }
  UniqueFd file(openat(place.directory.fd, place.on_disk.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return false;
  }
  top.assign(kNewestNewsletterBytes, '\0');
  std::size_t got = 0;
  while (got < top.size()) {
    const ssize_t n = read(file.fd, top.data() + got, top.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  top.resize(got);
  return true;
}

void check_corrected_pair(Run& run, const DosPlace& plain, const DosPlace& color) {
  const std::string base = run.setup.newsletter_directory.str() + run.setup.bulletin_base_name.str();
  std::string plain_top, color_top, error;
  if (!read_bulletin_top(plain, plain_top, error)) refuse(run, base + ".BBS", error);
  if (!read_bulletin_top(color, color_top, error)) refuse(run, base + ".CLR", error);
  const char* changed = "its newest newsletter changed while it was being corrected (another run wrote the pair)";
  if (newest_newsletter_bytes(plain_top) != run.setup.newest_plain_read_back) refuse(run, base + ".BBS", changed);
  if (newest_newsletter_bytes(color_top) != run.setup.newest_color_read_back) refuse(run, base + ".CLR", changed);
  const std::string difference = pair_difference(plain_top, color_top);
  if (!difference.empty())
    refuse(run, base + ".CLR", "its newest newsletter differs from the plain bulletin's in " + difference);
}
