// Asking for the newsletter's subject below the title screen.
#pragma once

#include "core/run.h"

// Asks until a subject of 1 to 30 characters is typed; stores it padded to 30.
void ask_for_subject(Console& console, Newsletter& newsletter);
