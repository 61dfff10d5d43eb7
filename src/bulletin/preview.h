// The bulletin preview: the newsletter on screen in the scheme's colors.
#pragma once

#include "core/run.h"

// Shows the preview and waits for one whole key press.
void show_bulletin_preview(Console& console, const RunSetup& setup, const Newsletter& newsletter);
