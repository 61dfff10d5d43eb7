// The program's main sequence, from start-up to the shutdown message.
#pragma once

#include <string>
#include <vector>

#include "app/run.h"

// Runs the program on the given console backend and returns its exit status.
int run_program(ConsoleBackend& backend, const std::vector<std::string>& parameters);
// The same, on a run already prepared (a test sets it up first).
int run_program(Run& run);
