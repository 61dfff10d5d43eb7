// Correcting the newest newsletter of a bulletin pair: it is read back from the
// top of the bulletins, to be opened in the line and subject editor.
#pragma once

#include "core/run.h"

// Reads the newest newsletter into the run, with its date; a pair whose newest
// newsletter can't be read back ends the run with status 2, nothing changed.
void correct_newest_newsletter(Run& run);
