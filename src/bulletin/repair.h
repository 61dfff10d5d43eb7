// Putting a bulletin pair right after a run that was cut off (SIGKILL, a power
// cut): the leftovers of Append (BBS.TMP, CLR.TMP) and Overwrite (BBS.NEW,
// CLR.NEW) are decided from their contents alone, then the two halves are made
// to agree. Nothing that can't be proven is changed, and every newsletter that
// is discarded or taken out is first saved as a rescue file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bulletin/newsletter_reader.h"

#include "core/run.h"

inline constexpr int kRepairLeftStatus = 1;  // something was found that can't be placed: reported, left as it is

// Saves a newsletter text file as a rescue file; where it went, or nothing when it could not be saved.
using RescueSaver = std::function<std::optional<std::string>(const std::string& text)>;

// Repairs the pair of the run's newsletter directory and base name under the directory's lock,
// saying on standard output what it found and did. 0 when the pair is consistent (as found or
// once repaired), kRepairLeftStatus when something is left as it was; a failed file operation
// ends with the run-time error stop.
int repair_bulletin_pair(Run& run, const RescueSaver& save_rescue);

// The newest newsletter at the top of a color bulletin, read as the plain bulletin's is; nothing
// when its first 24 lines are not one.
std::optional<NewestNewsletter> newest_color_newsletter(std::string_view color_bulletin);

// True when two newsletters read back hold the same subject, date and lines.
bool same_newsletter(const NewestNewsletter& a, const NewestNewsletter& b);

// Removes what a cut-off kavorn-node leaves beside the node file, SFNODE.DAT.kavorn-node-XXXXXX
// (in any letter case up to the suffix), from the directory `directory_fd`; says so on standard output.
void remove_node_file_strays(int directory_fd);
