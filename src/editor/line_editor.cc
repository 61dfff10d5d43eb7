#include "editor/line_editor.h"

#include "console/fixed_screens.h"

// Placeholder until the line and subject editor is built.
void run_line_and_subject_editor(Run& run) { show_exit_screen(run); }
