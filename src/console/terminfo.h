// The terminal database, read and nothing more: the program never draws through its library.
// Kept apart because the library's header turns capability names into macros.
#pragma once

#include <string>

// True when the program was built with the terminal database.
bool terminfo_built_in();

// Loads the entry for TERM `name`; false when the database has none (or is not built in).
bool terminfo_load(const char* name);
// Frees the loaded entry.
void terminfo_unload();

// A string capability of the loaded entry, its parameters filled in and padding left out;
// false when the entry lacks it.
bool terminfo_string(const char* capability, std::string& value, int first = 0, int second = 0);
// A numeric capability, -1 when the entry lacks it.
int terminfo_number(const char* capability);
// A boolean capability.
bool terminfo_flag(const char* capability);
