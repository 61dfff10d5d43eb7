// The program's main sequence, from start-up to the shutdown message.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bulletin/correction_mark.h"
#include "core/run.h"

// Runs the program on the given console backend and returns its exit status.
int run_program(ConsoleBackend& backend, const std::vector<std::string>& parameters);
// The same, on a run already prepared (a test sets it up first).
int run_program(Run& run);
// Writes the pair from a newsletter read from a file, with no screen and no terminal; the
// parameters hold at most the base name. Returns the exit status.
int run_screenless(const Newsletter& newsletter, const std::vector<std::string>& parameters, bool append);
// The batch form of the correction: the newest newsletter replaced by `newsletter`, keeping its
// date; with a marking line only while the newest newsletter is still the one marked.
int run_screenless_correction(const Newsletter& newsletter, const std::optional<CorrectionMark>& mark,
                              const std::vector<std::string>& parameters);
// --repair: the pair put right after a cut-off run, and the node file's strays removed.
int run_repair(const std::vector<std::string>& parameters);
