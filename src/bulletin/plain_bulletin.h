// The plain bulletin (.BBS): code page 437 text in its frame.
#pragma once

#include <string>

#include "core/run.h"

// The 24 lines of the plain bulletin, each ended by CR LF.
std::string plain_bulletin_text(const RunSetup& setup, const Newsletter& newsletter);
