#include "app/flow.h"

#include <stdexcept>

#include "app/fixed_screens.h"
#include "app/main_menu.h"
#include "bulletin/bulletin_files.h"
#include "bulletin/preview.h"
#include "editor/line_editor.h"
#include "editor/line_entry.h"
#include "editor/subject_prompt.h"

namespace {

constexpr int kMaxEntryRuns = 9;

// Where a run stands between two screens: the screen shown next, or a point where the flow
// decides by what the screens left in the run.
enum class Place {
  kTitleScreen,          // the title screen, then the subject prompt below it
  kEntryRun,             // the line-entry editor: the first entry run, or a resumed one
  kLineOneAfterMenu,     // the menu, opened by ESC on line 1, came back with Edit
  kCorrectnessQuestion,  // "Is This Information Correct? (Y/N/A) "
  kAbortQuestion,        // "Are You Sure You Want To Abort? (Y/N) "
  kEntryRunOver,         // start-up's sequence counts the entry run and decides
  kSubjectScreen,        // the line and subject editor from its beginning, its question asked
  kSubjectUnasked,       // the same after a rejected subject or line: the kept answer acts
  kLineScreen,           // the line and subject editor's "Edit Which Line? (1-14) "
  kMainMenu,
  kQuitQuestion,         // the menu's "Are You Sure? (Y/N) "
  kPreview,
  kOverwrite,            // the bulletin pair written, replacing the old one
  kAppend,               // the bulletin pair written, the new newsletter on top of the old
  kExitScreen,
  kShutdownMessage,
  kCaller,               // back to the code that started the flow (make_entry_run, open_main_menu)
};

// The flow's own memory: the screen the main menu's Edit leads back to. The menu's repeated
// showings (after the preview, after a declined quit) keep the first showing's.
struct Flow {
  Place edit_leads_to = Place::kCaller;
};

// Opens the main menu from a screen; its Edit choice leads back to `edit_leads_to`.
Place main_menu(Flow& flow, Place edit_leads_to) {
  flow.edit_leads_to = edit_leads_to;
  return Place::kMainMenu;
}

// Shows the screen of one place and returns the place the sysop's answer leads to.
Place next_place(Run& run, Flow& flow, Place place) {
  Console& console = run.console;
  Newsletter& newsletter = run.newsletter;
  ScreenHandoff& handoff = run.handoff;
  switch (place) {
    case Place::kTitleScreen:
      show_title_screen(console, run.setup);
      ask_for_subject(console, newsletter);
      run.ending.newsletter_at_risk = true;
      clear_screen(console);
      return Place::kEntryRun;

    case Place::kEntryRun:
      switch (type_entry_run(console, newsletter, handoff)) {
        case TypingEnd::kEscOnLineOne: return main_menu(flow, Place::kLineOneAfterMenu);
        case TypingEnd::kFinished: return Place::kCorrectnessQuestion;
      }
      break;
    case Place::kLineOneAfterMenu:
      finish_line_one(console, newsletter, handoff);
      return Place::kCorrectnessQuestion;
    case Place::kCorrectnessQuestion:
      switch (ask_correctness_question(console, handoff)) {
        case 'Y': return main_menu(flow, Place::kEntryRunOver);
        case 'N': return Place::kSubjectScreen;
        case 'A': return Place::kAbortQuestion;
        default: return Place::kEntryRunOver;  // ESC, or no answer read after the menu's Edit
      }
    case Place::kAbortQuestion:
      switch (ask_abort_question(console, handoff)) {
        case 'Y': return main_menu(flow, Place::kEntryRunOver);
        case 'N': return Place::kEntryRunOver;
        default: return Place::kExitScreen;  // ESC
      }
    case Place::kEntryRunOver:
      ++handoff.entry_runs;
      if (handoff.answer_key == 'N' && handoff.entry_runs < kMaxEntryRuns) return Place::kEntryRun;
      return handoff.answer_key == 'E' ? Place::kSubjectScreen : Place::kShutdownMessage;

    case Place::kSubjectScreen:
    case Place::kSubjectUnasked:
      switch (edit_subject(console, newsletter, handoff, place == Place::kSubjectScreen)) {
        case SubjectScreenEnd::kLineScreen: return Place::kLineScreen;
        case SubjectScreenEnd::kMainMenu: return main_menu(flow, Place::kLineScreen);
        case SubjectScreenEnd::kRejected: return Place::kSubjectUnasked;
      }
      break;
    case Place::kLineScreen:
      switch (edit_lines(console, newsletter, handoff)) {
        case LineScreenEnd::kStartAgain: return Place::kSubjectScreen;
        case LineScreenEnd::kStartAgainUnasked: return Place::kSubjectUnasked;
        case LineScreenEnd::kMainMenu: return main_menu(flow, Place::kSubjectScreen);
      }
      break;

    case Place::kMainMenu:
      switch (show_main_menu(console, run.setup.identity, newsletter, handoff)) {
        case 'O': return Place::kOverwrite;
        case 'A': return Place::kAppend;
        case 'V': return Place::kPreview;
        case 'E': return flow.edit_leads_to;
        case 'Q': return Place::kQuitQuestion;
        default: return Place::kExitScreen;  // ESC
      }
    case Place::kQuitQuestion:
      return ask_quit_question(console, handoff) == 'Y' ? Place::kExitScreen : Place::kMainMenu;
    case Place::kPreview:
      show_bulletin_preview(console, run.setup, newsletter);
      return Place::kMainMenu;
    case Place::kOverwrite:
      write_bulletin_pair(run, WriteMode::Overwrite);
      return Place::kExitScreen;
    case Place::kAppend:
      write_bulletin_pair(run, WriteMode::Append);
      return Place::kExitScreen;

    case Place::kExitScreen:
      show_exit_screen(console, run.ending);
    case Place::kShutdownMessage:
      show_shutdown_message(console, run.setup);
    case Place::kCaller:
      break;
  }
  return Place::kCaller;
}

// Goes from screen to screen until the run ends, or until the flow reaches `until`.
void follow_screens(Run& run, Place place, Place until) {
  Flow flow;
  while (place != until && place != Place::kCaller) place = next_place(run, flow, place);
}

// From these places every way on ends the program; coming back would be a fault in the flow.
[[noreturn]] void follow_screens_to_the_end(Run& run, Place place) {
  follow_screens(run, place, Place::kCaller);
  throw std::logic_error("the screens came back without ending the run");
}

}  // namespace

void follow_screens_from_title(Run& run) { follow_screens_to_the_end(run, Place::kTitleScreen); }

void run_line_and_subject_editor(Run& run) { follow_screens_to_the_end(run, Place::kSubjectScreen); }

void make_entry_run(Run& run) { follow_screens(run, Place::kEntryRun, Place::kEntryRunOver); }

void open_main_menu(Run& run) { follow_screens(run, Place::kMainMenu, Place::kCaller); }
