#include "app/correction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/command_line.h"
#include "bulletin/newsletter_reader.h"
#include "console/program_end.h"
#include "core/run_error.h"
#include "settings/dos_names.h"

namespace {

// A newsletter at the top of a bulletin is far shorter; reading no more keeps a long history cheap.
constexpr std::size_t kNewestNewsletterBytes = 64 * 1024;

// Ends the run, nothing changed, with the reason said once the terminal is back.
[[noreturn]] void refuse(Run& run, const std::string& where, const std::string& what) {
  run.ending.closing_words = "kavorn: " + where + ": " + what + "\n";
  throw ProgramEnd{kUsageErrorStatus};
}

// The top of a bulletin as the program names it, found as every bulletin is found (any letter
// case, never through a link); a bulletin that can't be read is refused.
std::string bulletin_top(Run& run, const std::string& name) {
  const DosPlace place = find_dos_place(name, NameText::kCp437, AT_FDCWD);
  if (!place.found())
    refuse(run, name, place.dos_error == kInvalidDrive ? "the drive can't be selected" : std::strerror(ENOENT));
  UniqueFd file(openat(place.directory.fd, place.on_disk.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (file.fd < 0) refuse(run, name, std::strerror(errno));
  struct stat st;
  if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) refuse(run, name, "not a regular file");
  std::string top(kNewestNewsletterBytes, '\0');
  std::size_t got = 0;
  int error = 0;
  while (got < top.size()) {
    const ssize_t n = read(file.fd, top.data() + got, top.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (error != 0) refuse(run, name, std::strerror(error));
  top.resize(got);
  return top;
}

// Refuses the pair, naming the file and the line where its newest newsletter is not one.
[[noreturn]] void refuse_problem(Run& run, const std::string& name, const ReadProblem& problem) {
  refuse(run, name, "line " + std::to_string(problem.line) + ": " + problem.what + "; nothing was changed");
}

}  // namespace

void correct_newest_newsletter(Run& run) {
  const std::string base = run.setup.newsletter_directory.str() + run.setup.bulletin_base_name.str();
  NewestNewsletter newest;
  if (std::optional<ReadProblem> problem = read_newest_newsletter(bulletin_top(run, base + ".BBS"), newest))
    refuse_problem(run, base + ".BBS", *problem);
  if (std::optional<ReadProblem> problem = check_newest_color_newsletter(bulletin_top(run, base + ".CLR")))
    refuse_problem(run, base + ".CLR", *problem);
  run.newsletter = newest.newsletter;
  // The corrected newsletter keeps the date it was first written with.
  run.setup.date_stamp = newest.date_stamp;
  run.setup.old_lines_replaced = kBulletinLines;
  run.ending.newsletter_at_risk = true;
}
