// The line and subject editor: the subject changed, text in a line replaced.
#pragma once

#include "core/run.h"

// Starts at the subject screen; never comes back (the run ends from the main menu).
[[noreturn]] void run_line_and_subject_editor(Run& run);
