#include "app/command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/startup.h"
#include "core/version.h"
#include "console/terminal_profile.h"
#include "bulletin/correction_mark.h"
#include "bulletin/newsletter_reader.h"
#include "bulletin/show.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: kavorn [BASENAME]\n"
    "       kavorn /H\n"
    "       kavorn --from FILE --append|--overwrite [BASENAME]\n"
    "       kavorn --correct [BASENAME]\n"
    "       kavorn --correct --from FILE [BASENAME]\n"
    "       kavorn --repair [BASENAME]\n"
    "       kavorn --door DROPFILE|DIRECTORY [BASENAME]\n"
    "       kavorn --show [BASENAME]\n"
    "       kavorn --help | --version\n"
    "\n"
    "Makes a newsletter for a BBS and writes it as a bulletin pair, BASENAME.BBS\n"
    "(plain) and BASENAME.CLR (ANSI color), into the newsletter directory that\n"
    "SFNODE.DAT in $SFPATH names. BASENAME is ZAZOVURO when left out.\n"
    "\n"
    "  /H                   the help screen\n"
    "  --from FILE          write the pair from FILE, with no screen: the subject on\n"
    "                       the first line, then up to 14 lines (- reads standard input)\n"
    "  --append             put the new newsletter on top of the older ones\n"
    "  --overwrite          replace the pair with the new newsletter alone\n"
    "  --correct            edit the newest newsletter of the pair and write it again\n"
    "  --correct --from FILE\n"
    "                       replace the newest newsletter with FILE's, keeping its date\n"
    "  --repair             put the pair right after a run that was cut off\n"
    "  --door DROPFILE      run as a BBS door for the sysop, on the caller's connection\n"
    "                       (DOOR32.SYS or DOOR.SYS, or the directory that holds it)\n"
    "  --show               show the bulletin as a caller sees it: the color one on a\n"
    "                       terminal, the plain one as UTF-8 text on a pipe\n"
    "  --help               show this text\n"
    "  --version            show the version\n"
    "\n"
    "The manual is kavorn(1).\n";

constexpr std::string_view kFromUsage = "kavorn: usage: kavorn --from FILE --append|--overwrite [BASENAME]\n";
constexpr std::string_view kCorrectUsage =
    "kavorn: usage: kavorn --correct [BASENAME]\n"
    "       kavorn --correct --from FILE [BASENAME]\n";
constexpr std::string_view kRepairUsage = "kavorn: usage: kavorn --repair [BASENAME]\n";
constexpr std::string_view kDoorUsage = "kavorn: usage: kavorn --door DROPFILE|DIRECTORY [BASENAME]\n";
constexpr std::string_view kShowUsage = "kavorn: usage: kavorn --show [BASENAME]\n";

// Writes the text on the stream and gives back the exit status to end with.
int say(std::FILE* stream, std::string_view text, int status) {
  std::fwrite(text.data(), 1, text.size(), stream);
  return status;
}

// A base name may not look like an option, nor be the help switch, which would end the run unwritten.
bool base_name_allowed(const std::vector<std::string>& parameters, std::size_t at) {
  // A name left out is accepted, so callers limit the number of parameters themselves; with
  // "--correct" alone, at is 1 and the size is 1.
  if (parameters.size() <= at) return true;
  const std::string& name = parameters[at];
  return !name.empty() && name[0] != '-' && name != "/H" && name != "/h";
}

// The problem the first bytes of a newsletter file already show, past a correction's marking line
// (the rescue of a cut-off correction begins with one), its lines counted in the file.
std::optional<ReadProblem> file_start_problem(std::string_view start) {
  constexpr std::string_view kMarkStart = "#correction of ";
  std::string_view rest = start;
  CorrectionMark mark;
  if (take_correction_mark(rest, mark)) {
    std::optional<ReadProblem> problem = newsletter_file_start_problem(rest);
    if (problem && problem->line > 0) ++problem->line;
    return problem;
  }
  // A marking line not read whole yet is no subject too long.
  if (start.find('\n') == std::string_view::npos && start.size() <= kMarkStart.size() + 20 &&
      start.substr(0, kMarkStart.size()) == kMarkStart.substr(0, std::min(start.size(), kMarkStart.size())))
    return std::nullopt;
  return newsletter_file_start_problem(start);
}

// The text of FILE ("-": standard input), read no further than a newsletter file can go: up to
// the line that shows it is none, and never past its longest; false with the reason in `error`
// when it can't be read, and the problem in `problem` when it is read but no newsletter file.
bool read_newsletter_text(const std::string& name, std::string& text, std::string& error,
                          std::optional<ReadProblem>& problem) {
  const int fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  char block[4096];
  for (;;) {
    const std::size_t room = kLongestNewsletterFile + 1 - text.size();
    const ssize_t n = read(fd, block, std::min(sizeof block, room));
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      text.append(block, static_cast<std::size_t>(n));
      problem = file_start_problem(std::string_view(text).substr(0, kLongestNewsletterFile));
      if (!problem && text.size() > kLongestNewsletterFile)
        problem = ReadProblem{0, "longer than " + std::to_string(kLongestNewsletterFile / 1024) +
                                     " KiB, more than any newsletter file holds"};
      if (!problem) continue;
    }
    if (n < 0) error = std::strerror(errno);
    if (fd != STDIN_FILENO) close(fd);
    return n >= 0;
  }
}

// A newsletter text file read for a run with no screen, its marking line (a correction's rescue)
// taken off and kept in `mark`; the exit status of a file that can't be read, else nothing.
std::optional<int> read_from_file(const std::string& file, Newsletter& newsletter,
                                  std::optional<CorrectionMark>& mark) {
  const std::string shown = file == "-" ? "standard input" : file;
  std::string text, error;
  std::optional<ReadProblem> problem;
  if (!read_newsletter_text(file, text, error, problem))
    return say(stderr, "kavorn: " + shown + ": " + error + "\n", kUsageErrorStatus);
  std::string_view rest = text;
  CorrectionMark found;
  if (!problem && take_correction_mark(rest, found)) mark = found;
  if (!problem) {
    problem = read_newsletter_file(rest, newsletter);
    // The lines are counted in the file, the marking line included.
    if (problem && problem->line > 0 && mark) ++problem->line;
  }
  if (problem)
    return say(stderr,
               "kavorn: " + shown + (problem->line > 0 ? ":" + std::to_string(problem->line) : "") + ": " +
                   problem->what + "\n",
               kUsageErrorStatus);
  return std::nullopt;
}

// --from FILE --append|--overwrite [BASENAME]: the pair written from a newsletter text file.
int write_from_file(const std::vector<std::string>& parameters) {
  if (parameters.size() < 3 || parameters.size() > 4 ||
      (parameters[2] != "--append" && parameters[2] != "--overwrite") || !base_name_allowed(parameters, 3))
    return say(stderr, kFromUsage, kUsageErrorStatus);
  const std::string& file = parameters[1];
  Newsletter newsletter;
  std::optional<CorrectionMark> mark;
  if (const std::optional<int> status = read_from_file(file, newsletter, mark)) return *status;
  std::vector<std::string> base;
  if (parameters.size() == 4) base.push_back(parameters[3]);
  // A correction's rescue would put a second copy of the newsletter it corrects on top.
  if (mark)
    return say(stderr, "kavorn: " + (file == "-" ? std::string("standard input") : file) +
                           ": the rescue file of a correction; finish it with: kavorn --correct --from " + file +
                           (base.empty() ? "" : " " + base[0]) + "\n",
               kUsageErrorStatus);
  return run_screenless(newsletter, base, parameters[2] == "--append");
}

// --correct --from FILE [BASENAME]: the newest newsletter replaced from a newsletter text file.
int correct_from_file(const std::vector<std::string>& parameters) {
  if (parameters.size() < 3 || parameters.size() > 4 || !base_name_allowed(parameters, 3))
    return say(stderr, kCorrectUsage, kUsageErrorStatus);
  Newsletter newsletter;
  std::optional<CorrectionMark> mark;
  if (const std::optional<int> status = read_from_file(parameters[2], newsletter, mark)) return *status;
  std::vector<std::string> base;
  if (parameters.size() == 4) base.push_back(parameters[3]);
  return run_screenless_correction(newsletter, mark, base);
}

}  // namespace

std::optional<int> run_terminal_free_option(const std::vector<std::string>& parameters) {
  if (parameters.empty() || parameters[0].empty() || parameters[0][0] != '-') return std::nullopt;
  const std::string& option = parameters[0];
  if (option == "--help") return say(stdout, kUsage, 0);
  if (option == "--version") {
    std::string text = "kavorn " + std::string(kProgramVersion) + "\n";
    // Built without the terminal database, every terminal is taken as xterm-compatible.
    if (!terminal_profiles_from_terminfo()) text += "built without terminfo: every terminal is taken as xterm-compatible\n";
    return say(stdout, text, 0);
  }
  if (option == "--from") return write_from_file(parameters);
  if (option == "--correct" && parameters.size() >= 2 && parameters[1] == "--from") return correct_from_file(parameters);
  if (option == "--repair") {
    if (parameters.size() > 2 || !base_name_allowed(parameters, 1)) return say(stderr, kRepairUsage, kUsageErrorStatus);
    return run_repair(std::vector<std::string>(parameters.begin() + 1, parameters.end()));
  }
  if (option == "--show")
    return parameters.size() <= 2 && base_name_allowed(parameters, 1)
               ? show_bulletin(std::vector<std::string>(parameters.begin() + 1, parameters.end()))
               : say(stderr, kShowUsage, kUsageErrorStatus);
  if (option == "--correct")
    return parameters.size() <= 2 && base_name_allowed(parameters, 1)
               ? std::nullopt
               : std::optional<int>(say(stderr, kCorrectUsage, kUsageErrorStatus));
  if (option == "--door")
    return parameters.size() >= 2 && parameters.size() <= 3 && !parameters[1].empty() && base_name_allowed(parameters, 2)
               ? std::nullopt
               : std::optional<int>(say(stderr, kDoorUsage, kUsageErrorStatus));
  return say(stderr, "kavorn: unknown option " + option + "\nkavorn: try 'kavorn --help' for the options\n",
             kUsageErrorStatus);
}

void take_command_line(Run& run, const std::vector<std::string>& parameters) {
  run.setup.correcting = !parameters.empty() && parameters[0] == "--correct";
  const bool door = !parameters.empty() && parameters[0] == "--door" && parameters.size() >= 2;
  run.setup.parameters.assign(parameters.begin() + (run.setup.correcting ? 1 : door ? 2 : 0), parameters.end());
}
