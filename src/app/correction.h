// Correcting the newest newsletter of a bulletin pair: it is read back from the
// top of the bulletins and opened in the line and subject editor.
#pragma once

#include "core/run.h"

// Reads the newest newsletter and goes on to the line and subject editor; a pair whose
// newest newsletter can't be read back ends the run with status 2, nothing changed.
[[noreturn]] void correct_newest_newsletter(Run& run);
