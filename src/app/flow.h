// The flow between the screens: which screen follows which, for every answer the
// sysop gives, in one place. The screens themselves only return what was chosen.
#pragma once

#include "core/run.h"

// The screens of a run once start-up is done: the title screen with the subject prompt
// below it, the entry runs, the main menu and what it leads to, to the end of the program.
[[noreturn]] void follow_screens_from_title(Run& run);
// The same from the line and subject editor at its subject question, as a correction
// starts: the cycle of that editor, the main menu and the preview, to the end of the program.
[[noreturn]] void run_line_and_subject_editor(Run& run);
// One entry run of the line-entry editor and the screens it opens, back to the caller when
// the entry run is over: after a declined abort (answer key N), ESC at the correctness
// question, or the main menu's Edit (answer key E). Every other way on ends the program.
void make_entry_run(Run& run);
// The main menu and the screens it opens, back to the caller only with Edit (answer key E).
void open_main_menu(Run& run);
