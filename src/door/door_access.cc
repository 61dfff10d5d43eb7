#include "door/door_access.h"

#include <algorithm>
#include <string>

#include "console/cp437.h"
#include "console/terminal_profile.h"

namespace {

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (utf8_code_point_at(text, i) < 0) return false;
  return true;
}

// A name as UTF-8, blanks around it left off and its ASCII letters in lower case, so that names
// compare by their characters whatever bytes their files used.
std::string comparable(std::string_view text, bool from_setting) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::string utf8;
  if (valid_utf8(text)) utf8 = std::string(text);
  else if (from_setting) {
    // A character the locale's conversion could not keep becomes '?': such a setting names nobody.
    const std::string cp437 = cp437_from_locale_text(text);
    if (std::count(cp437.begin(), cp437.end(), '?') != std::count(text.begin(), text.end(), '?')) return "";
    utf8 = utf8_from_cp437(cp437);
  } else {
    utf8 = utf8_from_cp437(text);
  }
  for (char& c : utf8)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return utf8;
}

bool same_name(std::string_view name, std::string_view allowed) {
  const std::string a = comparable(name, false), b = comparable(allowed, true);
  return !a.empty() && !b.empty() && a == b;
}

bool names_allow(std::string_view name, const char* sysop, const char* users) {
  if (sysop != nullptr && same_name(name, sysop)) return true;
  if (users == nullptr) return false;
  std::string_view list(users);
  for (;;) {
    const std::size_t comma = list.find(',');
    if (same_name(name, list.substr(0, comma))) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

bool caller_is_sysop(std::string_view real_name, std::string_view handle, const char* sysop, const char* users) {
  return names_allow(real_name, sysop, users) || names_allow(handle, sysop, users);
}
