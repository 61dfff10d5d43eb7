// The rescue file: on an end the sysop did not choose, once a subject has been
// accepted and until the bulletins are closed, the newsletter typed so far is
// saved as KAVORN.SAV, so a dropped line or a late failure loses nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/run.h"

// Keeps the newsletter as the rescue file will hold it, the word in progress in its line,
// when the end was not chosen and the newsletter is unwritten. Takes no memory the run
// has not set aside, so it works when memory has run out.
void keep_newsletter_for_rescue(Run& run, bool end_chosen);

// Saves the kept text as KAVORN.SAV (or .S01 to .S99, never replacing a file, whatever the letter
// case of the one there) in the starting directory, else in `home`; returns the words for standard
// error: where it went (for a correction, with the command that finishes it on the pair `base_name`,
// the command line's, empty for the default; `overtaken`: a correction refused because another run
// changed the pair meanwhile, which it can no longer replace), or the text itself when neither
// directory takes it.
std::string save_rescue_file(const std::string& text, const char* home, std::string_view base_name = {},
                             bool overtaken = false);

// The same, saying only where it went; nothing when neither directory takes it.
std::optional<std::string> save_rescue_file_where(const std::string& text, const char* home);
