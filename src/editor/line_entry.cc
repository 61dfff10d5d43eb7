#include "editor/line_entry.h"

// Placeholder until the line-entry editor is built.
void make_entry_run(Run& run) { run.answer_key = 0; }
