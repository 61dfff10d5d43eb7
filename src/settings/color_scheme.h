// The sysop's color scheme: eight slots, read from KAVORN.CFG.
#pragma once

#include <string_view>

#include "core/run.h"

// The ANSI sequence of a PC text color 1 to 15; empty for any other number.
std::string_view ansi_for_color(int number);
// The eight slots with their built-in numbers and sequences.
ColorScheme default_color_scheme();
// Loads KAVORN.CFG from the current directory; without it the defaults stay.
// A malformed number ends the program with run-time error 106.
void load_color_scheme(Console& console, ColorScheme& colors, RunEnding& ending);
