#include "app/rescue_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>

#include "bulletin/correction_mark.h"
#include "bulletin/newsletter_reader.h"
#include "settings/dos_names.h"

namespace {

constexpr int kLastNumber = 99;  // KAVORN.S01 to KAVORN.S99 after KAVORN.SAV

// The name of the nth rescue file: KAVORN.SAV, then KAVORN.S01 ...
std::string rescue_name(int n) {
  char name[16];
  if (n == 0) return "KAVORN.SAV";
  std::snprintf(name, sizeof name, "KAVORN.S%02d", n);
  return name;
}

// Writes the whole text, syncs and closes; false (and nothing left behind) on any failure.
bool write_rescue(int fd, const std::string& text, const std::string& path) {
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok) unlink(path.c_str());
  return ok;
}

// Saves the text under the first free rescue name in `directory`; its path, or nothing
// when the directory can't take it. A name is taken in any letter case, as DOS names are.
std::optional<std::string> save_in(const std::string& directory, const std::string& text) {
  const UniqueFd listing(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing.fd < 0) return std::nullopt;
  for (int n = 0; n <= kLastNumber; ++n) {
    if (!entry_on_disk(listing.fd, rescue_name(n)).empty()) continue;
    const std::string path = directory + "/" + rescue_name(n);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return std::nullopt;
    if (!write_rescue(fd, text, path)) return std::nullopt;
    return path;
  }
  return std::nullopt;
}

// The starting directory by its full name, so the message says where to look.
std::string starting_directory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string(".");
}

}  // namespace

void keep_newsletter_for_rescue(Run& run, bool end_chosen) {
  if (end_chosen || !run.ending.newsletter_at_risk) return;
  // A copy of fixed size: the word in progress joins the line it is being typed on.
  Newsletter kept = run.newsletter;
  if (run.handoff.line_number >= 1 && run.handoff.line_number <= kNewsletterLines)
    kept.lines[run.handoff.line_number - 1].append(run.handoff.word_in_progress.view());
  run.ending.rescue_text.clear();
  // A correction's rescue is bound to the newsletter it corrects, so that it can only replace that one.
  run.ending.rescue_text.append(run.setup.correction_mark);
  append_newsletter_file_text(run.ending.rescue_text, kept);
}

std::optional<std::string> save_rescue_file_where(const std::string& text, const char* home) {
  std::optional<std::string> saved = save_in(starting_directory(), text);
  if (!saved && home != nullptr && *home != '\0') saved = save_in(home, text);
  return saved;
}

std::string save_rescue_file(const std::string& text, const char* home, std::string_view base_name,
                             bool overtaken) {
  const std::optional<std::string> saved = save_rescue_file_where(text, home);
  CorrectionMark mark;
  std::string_view rest = text;
  const bool correction = take_correction_mark(rest, mark);
  if (saved && correction && overtaken)
    return "kavorn: the correction was saved in " + *saved +
           "\nkavorn: the newsletter it corrects is no longer the newest, so it can't be replaced; without its"
           " first line (the marking line) the file is an ordinary newsletter file, for kavorn --from " +
           *saved + " --append" + (base_name.empty() ? "" : " " + std::string(base_name)) + "\n";
  if (saved && correction)
    return "kavorn: the correction was saved in " + *saved + "\nkavorn: finish it with: kavorn --correct --from " +
           *saved + (base_name.empty() ? "" : " " + std::string(base_name)) + "\n";
  if (saved) return "kavorn: the newsletter was saved in " + *saved + "\n";
  return "kavorn: the newsletter could not be saved in a file; here it is:\n" + text;
}
