#include "app/correction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/command_line.h"
#include "bulletin/bulletin_files.h"
#include "bulletin/correction_mark.h"
#include "bulletin/newest_pair.h"
#include "bulletin/newsletter_reader.h"
#include "bulletin/repair.h"
#include "bulletin/write_lock.h"
#include "console/cp437.h"
#include "console/program_end.h"
#include "app/fixed_screens.h"
#include "core/run_error.h"
#include "settings/dos_names.h"

namespace {

// Ends the run, nothing changed, with the reason said once the terminal is back.
[[noreturn]] void refuse(Run& run, const std::string& where, const std::string& what) {
  // Added to what is already to be said (a lock the file system refused, say), not in its place.
  run.ending.closing_words += "kavorn: " + utf8_from_cp437(where) + ": " + what + "\n";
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

// Reads the newest newsletter back from the pair, as one write step (no other run is halfway
// through the pair meanwhile), refusing a pair where it can't be, or whose halves disagree; the run
// then replaces it (keeping its date), and a rescue of the correction is bound to it by its marking
// line. Gives back the CRC-32 of the plain bulletin's newest newsletter.
std::uint32_t read_back_newest_newsletter(Run& run, NewestNewsletter& newest) {
  const std::string base = run.setup.newsletter_directory.str() + run.setup.bulletin_base_name.str();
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
  run.setup.newest_plain_read_back = newest_newsletter_bytes(plain_top);
  run.setup.newest_color_read_back = newest_newsletter_bytes(color_top);
  const std::uint32_t crc = newest_newsletter_crc(plain_top).value_or(0);
  // The corrected newsletter keeps the date it was first written with.
  run.setup.date_stamp = newest.date_stamp;
  run.setup.old_lines_replaced = kBulletinLines;
  run.setup.correction_mark = correction_mark_line(CorrectionMark{newest.date_stamp.str(), crc});
  return crc;
}

}  // namespace

void correct_newest_newsletter(Run& run) {
  NewestNewsletter newest;
  read_back_newest_newsletter(run, newest);
  run.newsletter = newest.newsletter;
  run.ending.newsletter_at_risk = true;
}

void correct_newest_newsletter_from_file(Run& run, const std::optional<CorrectionMark>& mark) {
  NewestNewsletter newest;
  const std::uint32_t crc = read_back_newest_newsletter(run, newest);
  // Append would leave out the top of each half: both must be the newsletter being replaced.
  const std::string color = run.setup.newsletter_directory.str() + run.setup.bulletin_base_name.str() + ".CLR";
  const std::optional<NewestNewsletter> color_newest = newest_color_newsletter(bulletin_top(run, color));
  if (!color_newest || !same_newsletter(*color_newest, newest))
    refuse(run, color, "its newest newsletter is not the plain bulletin's (kavorn --repair puts a pair right after "
                       "a cut-off run); nothing was changed");
  if (mark && (mark->crc != crc || mark->date_stamp != newest.date_stamp.view()))
    refuse(run, run.setup.newsletter_directory.str() + run.setup.bulletin_base_name.str() + ".BBS",
           "its newest newsletter is no longer the one this correction was made for (" + mark->date_stamp +
               "); nothing was changed. Without its marking line the file is an ordinary newsletter file, "
               "for --from FILE --append");
  write_bulletin_pair(run, WriteMode::Append);
  // The exit screen on the model, as after the menu's A: the run ends as the sysop chose.
  show_exit_screen(run.console, run.ending);
}
