#include "bulletin/preview.h"

// Placeholder until the preview is built.
void show_bulletin_preview(Run& run) { read_key(run.console); }
