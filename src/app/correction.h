// Correcting the newest newsletter of a bulletin pair: it is read back from the
// top of the bulletins, to be opened in the line and subject editor.
#pragma once

#include <optional>

#include "bulletin/correction_mark.h"
#include "core/run.h"

// Reads the newest newsletter into the run, with its date; a pair whose newest
// newsletter can't be read back ends the run with status 2, nothing changed.
void correct_newest_newsletter(Run& run);

// The batch form: replaces the newest newsletter with the run's newsletter, keeping its date, and
// writes the pair; with a marking line only while the newest newsletter is still the one marked,
// else the run ends with status 2, nothing changed.
[[noreturn]] void correct_newest_newsletter_from_file(Run& run, const std::optional<CorrectionMark>& mark);
