#include "bulletin/bulletin_files.h"

#include "console/fixed_screens.h"

// Placeholder until the bulletin pair is written.
void write_bulletin_pair(Run& run, WriteMode) { show_exit_screen(run); }
