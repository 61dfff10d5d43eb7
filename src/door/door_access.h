// Who may use the door: only the sysop. The caller's name in the drop file must be
// the whole KAVORN_SYSOP setting or one of the names in KAVORN_DOOR_USERS.
#pragma once

#include <string_view>

// True when the drop file's real name or handle (UTF-8 where it is valid, else code page 437)
// is the sysop setting `sysop` (whole, not cut to 30) or one of the comma-separated `users`,
// ASCII letter case and surrounding blanks aside. An empty name, an unset or empty setting,
// never matches. Either setting may be null (unset).
bool caller_is_sysop(std::string_view real_name, std::string_view handle, const char* sysop, const char* users);
