// Writing the bulletin pair into the newsletter directory.
#pragma once

#include "core/run.h"

enum class WriteMode { Overwrite, Append };

// Writes the plain bulletin, then the color bulletin, replacing the old pair or
// putting the new newsletter on top of it; comes back once both are closed.
void write_bulletin_pair(Run& run, WriteMode mode);
