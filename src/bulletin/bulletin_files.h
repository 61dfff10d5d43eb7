// Writing the bulletin pair into the newsletter directory.
#pragma once

#include <cstddef>

#include "core/run.h"

enum class WriteMode { Overwrite, Append };

// Append copies the old newsletters behind the new one in blocks of this many bytes, read at once:
// reads of 1 MiB keep up with the disk where 128 KB reads did not, and a block is nearly all
// of a copy's memory (the plain and the color bulletin's copies run side by side, a block each).
// A line end split across two blocks is where the copy's rules are tested hardest.
inline constexpr std::size_t kAppendCopyBlock = std::size_t{1} << 20;

// Writes the plain bulletin and the color bulletin, replacing the old pair or putting the new
// newsletter on top of it (the two copies of old newsletters side by side); comes back once both
// are closed.
void write_bulletin_pair(Run& run, WriteMode mode);
