#include "app/startup.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"
#include "app/correction.h"
#include "app/flow.h"
#include "app/rescue_file.h"
#include "console/screenless_backend.h"
#include "bulletin/bulletin_fields.h"
#include "bulletin/bulletin_files.h"
#include "bulletin/repair.h"
#include "console/cp437.h"
#include "app/fixed_screens.h"
#include "console/program_end.h"
#include "console/terminal_profile.h"
#include "settings/color_scheme.h"
#include "settings/date_stamp.h"
#include "settings/dos_names.h"
#include "settings/node_record.h"

namespace {

constexpr const char* kDefaultBaseName = "ZAZOVURO";
constexpr int kNodeFileMissingStatus = 1;  // a script must see the failure the screen's exit status 0 hides
// Room for the rescue text set aside at the start: 30 and 14 x 78 characters of up to 3 bytes, line ends.
constexpr std::size_t kRescueTextCapacity = 4096;

// An identity setting from the environment, in code page 437, cut to 30. A 0x1A in a name would
// end the old content at the next Append and drop every older newsletter: it becomes '?'.
BoundedText<30> identity_setting(const char* name) {
  const char* value = std::getenv(name);
  std::string text = cp437_from_locale_text(value == nullptr ? "" : value);
  std::replace(text.begin(), text.end(), '\x1A', '?');
  return BoundedText<30>(text);
}

void take_identity_settings(Run& run) {
  run.setup.identity.sysop_name = identity_setting("KAVORN_SYSOP");
  run.setup.identity.bbs_name = identity_setting("KAVORN_BBS");
}

[[noreturn]] void report_parameter_error(Run& run) {
  Console& console = run.console;
  set_text_color(console, 13);
  write_line(console, "  \xFE Paramater Error, Halting The Program!");
  beep(console, 350);
  show_cursor(console);
  set_text_color(console, 7);
  throw ProgramEnd{0};
}

// Help for "/H" or "/h"; the parameter error for two or more parameters.
void examine_command_line(Run& run) {
  const std::vector<std::string>& p = run.setup.parameters;
  if (!p.empty() && (p[0] == "/H" || p[0] == "/h")) show_help_screen(run.console);
  if (p.size() >= 2) report_parameter_error(run);
  // Typed in the locale's text, kept as the program's own: code page 437.
  run.setup.bulletin_base_name = BoundedText<255>(p.empty() ? std::string(kDefaultBaseName) : cp437_from_locale_text(p[0]));
}

[[noreturn]] void run_main_sequence(Run& run) {
  show_cursor(run.console);
  build_date_stamp(run.setup, '-');
  take_identity_settings(run);
  examine_command_line(run);
  try {
    read_host_node_data(run.console, run.setup);
  } catch (const ProgramEnd& end) {
    // A correction has nothing to correct without the node file: a failure, as for --from.
    if (end.status != 0 || !run.setup.correcting) throw;
    throw ProgramEnd{kNodeFileMissingStatus};
  }
  load_color_scheme(run.console, run.setup.colors, run.ending);
  if (run.setup.correcting) {
    correct_newest_newsletter(run);
    run_line_and_subject_editor(run);
  }
  follow_screens_from_title(run);
}

// The newsletter directory of a run with no screen; a missing node file ends it with status 1.
void read_node_file_screenless(Run& run) {
  try {
    read_host_node_data(run.console, run.setup);
  } catch (const ProgramEnd& end) {
    // The node file's absence is the only end of status 0 there; every other is a run-time error.
    if (end.status != 0) throw;
    std::fputs("kavorn: SFNODE.DAT was not found\n", stderr);
    throw ProgramEnd{kNodeFileMissingStatus};
  }
}

// The start-up of a run with no screen, up to the newsletter directory and the colors.
void start_screenless(Run& run) {
  build_date_stamp(run.setup, '-');
  take_identity_settings(run);
  examine_command_line(run);
  read_node_file_screenless(run);
  load_color_scheme(run.console, run.setup.colors, run.ending);
  pad_bulletin_fields(run.setup.identity, run.newsletter);
}

// The start-up of a run from a file, then the pair written as the menu's O or A writes it.
[[noreturn]] void run_screenless_sequence(Run& run, WriteMode mode) {
  start_screenless(run);
  write_bulletin_pair(run, mode);
  // The exit screen on the model, as after the menu's O or A: the run ends as the sysop chose.
  show_exit_screen(run.console, run.ending);
}

// The SFPATH directory, where the node file is, as start-up finds it; -1 when it can't be opened.
UniqueFd open_sfpath_directory() {
  constexpr std::size_t kSfpathLimit = 127;  // the characters of SFPATH that take part, as for the node file
  const char* value = std::getenv("SFPATH");
  std::string sfpath = BoundedText<255>(value == nullptr ? "" : value).str();
  if (sfpath.size() > kSfpathLimit) sfpath.resize(kSfpathLimit);
  if (sfpath.empty()) return UniqueFd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DosDirectory found = open_dos_directory(sfpath, NameText::kHost, AT_FDCWD);
  return std::move(found.directory);
}

}  // namespace

int run_program(Run& run) {
  run.ending.rescue_text.reserve(kRescueTextCapacity);
  try {
    run_main_sequence(run);
  } catch (const ProgramEnd& end) {
    keep_newsletter_for_rescue(run, end.chosen);
    run.console.backend->update(run.console.screen);
    return end.status;
  } catch (...) {
    keep_newsletter_for_rescue(run, false);
    throw;
  }
}

int run_program(ConsoleBackend& backend, const std::vector<std::string>& parameters) {
  Run run;
  run.console.backend = &backend;
  take_command_line(run, parameters);
  return run_program(run);
}

int run_screenless_correction(const Newsletter& newsletter, const std::optional<CorrectionMark>& mark,
                              const std::vector<std::string>& parameters) {
  ScreenlessBackend backend;
  Run run;
  run.console.backend = &backend;
  run.setup.screenless = true;
  run.setup.correcting = true;
  run.setup.parameters = parameters;
  try {
    start_screenless(run);
    run.newsletter = newsletter;
    correct_newest_newsletter_from_file(run, mark);
  } catch (const ProgramEnd& end) {
    std::fputs(run.ending.closing_words.c_str(), stderr);
    return end.status;
  }
}

int run_repair(const std::vector<std::string>& parameters) {
  ScreenlessBackend backend;
  Run run;
  run.console.backend = &backend;
  run.setup.screenless = true;
  run.setup.parameters = parameters;
  try {
    examine_command_line(run);
    read_node_file_screenless(run);
    const UniqueFd sfpath = open_sfpath_directory();
    if (sfpath.fd >= 0) remove_node_file_strays(sfpath.fd);
    const char* home = std::getenv("HOME");
    return repair_bulletin_pair(run, [home](const std::string& text) { return save_rescue_file_where(text, home); });
  } catch (const ProgramEnd& end) {
    std::fputs(run.ending.closing_words.c_str(), stderr);
    return end.status;
  }
}

int run_screenless(const Newsletter& newsletter, const std::vector<std::string>& parameters, bool append) {
  ScreenlessBackend backend;
  Run run;
  run.console.backend = &backend;
  run.setup.screenless = true;
  run.setup.parameters = parameters;
  run.newsletter = newsletter;
  try {
    run_screenless_sequence(run, append ? WriteMode::Append : WriteMode::Overwrite);
  } catch (const ProgramEnd& end) {
    std::fputs(run.ending.closing_words.c_str(), stderr);
    return end.status;
  }
}
