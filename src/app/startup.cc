#include "app/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"
#include "app/correction.h"
#include "app/rescue_file.h"
#include "console/screenless_backend.h"
#include "bulletin/bulletin_fields.h"
#include "bulletin/bulletin_files.h"
#include "console/cp437.h"
#include "app/fixed_screens.h"
#include "console/program_end.h"
#include "console/terminal_profile.h"
#include "editor/line_editor.h"
#include "editor/line_entry.h"
#include "editor/subject_prompt.h"
#include "settings/color_scheme.h"
#include "settings/date_stamp.h"
#include "settings/node_record.h"

namespace {

constexpr int kMaxEntryRuns = 9;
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
  run.identity.sysop_name = identity_setting("KAVORN_SYSOP");
  run.identity.bbs_name = identity_setting("KAVORN_BBS");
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
  const std::vector<std::string>& p = run.parameters;
  if (!p.empty() && (p[0] == "/H" || p[0] == "/h")) show_help_screen(run);
  if (p.size() >= 2) report_parameter_error(run);
  // Typed in the locale's text, kept as the program's own: code page 437.
  run.bulletin_base_name = BoundedText<255>(p.empty() ? std::string(kDefaultBaseName) : cp437_from_locale_text(p[0]));
}

[[noreturn]] void show_shutdown_message(Run& run) {
  Console& console = run.console;
  clear_screen(console);
  set_text_color(console, 9);
  new_line(console);
  new_line(console);
  write_text(console, "\xFE ");
  write_text(console, run.identity.sysop_name.view());
  write_line(console, " Here Is A KAVORN Message To You:");
  set_text_color(console, 14);
  new_line(console);
  write_line(console, "\xFE You Seem Confused, Do You Want To Abort Or What?  I Don't Know!");
  write_line(console, "\xFE So, I'm Shuting Down... Guess You Really Wanted To Quit!");
  show_cursor(console);
  throw ProgramEnd{0, true};
}

[[noreturn]] void run_main_sequence(Run& run) {
  show_cursor(run.console);
  build_date_stamp(run, '-');
  take_identity_settings(run);
  examine_command_line(run);
  read_host_node_data(run);
  load_color_scheme(run);
  if (run.correcting) correct_newest_newsletter(run);
  show_title_screen(run);
  ask_for_subject(run);
  run.newsletter_at_risk = true;
  clear_screen(run.console);
  make_entry_run(run);
  ++run.entry_runs;
  while (run.answer_key == 'N' && run.entry_runs < kMaxEntryRuns) {
    make_entry_run(run);
    ++run.entry_runs;
  }
  if (run.answer_key == 'E') run_line_and_subject_editor(run);
  show_shutdown_message(run);
}

// The start-up of a run from a file, then the pair written as the menu's O or A writes it.
[[noreturn]] void run_screenless_sequence(Run& run, WriteMode mode) {
  build_date_stamp(run, '-');
  take_identity_settings(run);
  examine_command_line(run);
  try {
    read_host_node_data(run);
  } catch (const ProgramEnd& end) {
    // The node file's absence is the only end of status 0 there; every other is a run-time error.
    if (end.status != 0) throw;
    std::fputs("kavorn: SFNODE.DAT was not found\n", stderr);
    throw ProgramEnd{kNodeFileMissingStatus};
  }
  load_color_scheme(run);
  pad_bulletin_fields(run);
  write_bulletin_pair(run, mode);
}

}  // namespace

int run_program(Run& run) {
  run.rescue_text.reserve(kRescueTextCapacity);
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

int run_screenless(const Newsletter& newsletter, const std::vector<std::string>& parameters, bool append) {
  ScreenlessBackend backend;
  Run run;
  run.console.backend = &backend;
  run.screenless = true;
  run.parameters = parameters;
  run.newsletter = newsletter;
  try {
    run_screenless_sequence(run, append ? WriteMode::Append : WriteMode::Overwrite);
  } catch (const ProgramEnd& end) {
    std::fputs(run.closing_words.c_str(), stderr);
    return end.status;
  }
}
