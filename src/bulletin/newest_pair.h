// The newest newsletter at the top of a bulletin pair, as a correction reads it back at its start
// and looks at it again, under the write lock, before it changes anything.
#pragma once

#include <string>
#include <string_view>

#include "core/run.h"
#include "settings/dos_names.h"

// A newsletter at the top of a bulletin is far shorter; reading no more keeps a long history cheap.
inline constexpr std::size_t kNewestNewsletterBytes = 64 * 1024;

// The newest newsletter's own bytes at the top of a bulletin: its 24 lines with their line ends.
std::string newest_newsletter_bytes(std::string_view bulletin_top);

// What differs between the newest newsletters of a pair whose two tops each read back as a
// newsletter: "the subject", "the date", "line 3"; empty when they hold the same.
std::string pair_difference(std::string_view plain_top, std::string_view color_top);

// Reads the top of a bulletin found in `place`, never through a link; the reason when it can't be read.
bool read_bulletin_top(const DosPlace& place, std::string& top, std::string& error);

// Before a correction changes anything: both bulletins' newest newsletters must still be what was
// read back at its start. Otherwise the run ends with status 2, the sysop told what differs, the
// pair untouched and the correction rescued.
void check_corrected_pair(Run& run, const DosPlace& plain, const DosPlace& color);
