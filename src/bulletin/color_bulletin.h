// The color bulletin (.CLR): the plain layout with the scheme's ANSI sequences.
#pragma once

#include <string>

#include "core/run.h"

// The 24 lines of the color bulletin, each ended by CR LF.
std::string color_bulletin_text(const RunSetup& setup, const Newsletter& newsletter);
