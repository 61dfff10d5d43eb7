#include "app/correction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/command_line.h"
#include "bulletin/newest_pair.h"
#include "bulletin/newsletter_reader.h"
#include "bulletin/write_lock.h"
#include "console/program_end.h"
#include "editor/line_editor.h"
#include "core/run_error.h"
#include "settings/dos_names.h"

namespace {

// Ends the run, nothing changed, with the reason said once the terminal is back.
[[noreturn]] void refuse(Run& run, const std::string& where, const std::string& what) {
  run.closing_words = "kavorn: " + where + ": " + what + "\n";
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
  const std::string base = run.newsletter_directory.str() + run.bulletin_base_name.str();
  NewestNewsletter newest;
  // Read back as one write step: no other run is halfway through the pair meanwhile.
  WriteStep step(run);
  const std::string plain_top = bulletin_top(run, base + ".BBS"), color_top = bulletin_top(run, base + ".CLR");
  if (std::optional<ReadProblem> problem = read_newest_newsletter(plain_top, newest))
    refuse_problem(run, base + ".BBS", *problem);
  if (std::optional<ReadProblem> problem = check_newest_color_newsletter(color_top))
    refuse_problem(run, base + ".CLR", *problem);
  // A pair whose halves disagree (a run cut off between them) would lose a newsletter from one.
  const std::string difference = pair_difference(plain_top, color_top);
  if (!difference.empty())
    refuse(run, base + ".CLR",
           "its newest newsletter differs from the plain bulletin's in " + difference + "; nothing was changed");
  step.finish(false);
  // Looked at again, byte for byte, before the correction is written.
  run.newest_plain_read_back = newest_newsletter_bytes(plain_top);
  run.newest_color_read_back = newest_newsletter_bytes(color_top);
  run.newsletter = newest.newsletter;
  // The corrected newsletter keeps the date it was first written with.
  run.date_stamp = newest.date_stamp;
  run.old_lines_replaced = kBulletinLines;
  run.newsletter_at_risk = true;
  run_line_and_subject_editor(run);
}
