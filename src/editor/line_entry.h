// The line-entry editor: the 14 lines typed on one input row.
#pragma once

#include "core/run.h"

// One entry run. Comes back only after a declined abort (answer key N), ESC at
// the correctness question, or the main menu's Edit choice (answer key E).
void make_entry_run(Run& run);
