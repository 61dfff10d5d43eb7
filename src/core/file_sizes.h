// File sizes, offsets and times are 64-bit on every machine the program is built for.
#pragma once

#include <sys/types.h>

#include <ctime>

// A bulletin grows by every Append and passes 2 GB and 4 GB on a board that keeps its old
// newsletters; a 32-bit off_t would end such an Append in the middle of the copy. The build
// asks for the 64-bit forms (_FILE_OFFSET_BITS=64, _TIME_BITS=64), which 32-bit ARM and x86
// do not give by default.
static_assert(sizeof(off_t) == 8, "build with -D_FILE_OFFSET_BITS=64: bulletins grow past 2 GB");
// A 32-bit time_t runs out in January 2038 and dates the newsletters of 1901 after that.
static_assert(sizeof(std::time_t) == 8, "build with -D_TIME_BITS=64: dates go on past 2038");
