/*
 * Answers capability queries through the terminfo library, or as if the database had no entries
 * when KAVORN_HAVE_TERMINFO is not defined. The loaded entry lives in the library's global
 * cur_term, so a caller loads, queries, then unloads before loading another.
 */
#include "console/terminfo.h"

#ifdef KAVORN_HAVE_TERMINFO
#include <curses.h>
#include <term.h>

bool terminfo_built_in() { return true; }

bool terminfo_load(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  // The entry's own lines and columns: the window size is the backend's business.
  use_env(FALSE);
  int error = 0;
  // With a null error pointer setupterm would print a message and exit the program on failure.
  return setupterm(name, -1, &error) == OK;
}

void terminfo_unload() {
  if (cur_term != nullptr) del_curterm(cur_term);
  // Cleared so that a second unload does not free the entry again.
  cur_term = nullptr;
}

bool terminfo_string(const char* capability, std::string& value, int first, int second) {
  char* raw = tigetstr(capability);
  if (raw == nullptr || raw == reinterpret_cast<char*>(-1)) return false;
  const char* expanded = tiparm(raw, first, second);
  if (expanded == nullptr) return false;
  value.clear();
  // Padding ($<5>) is for terminals of the past that needed time; it is never sent.
  for (const char* c = expanded; *c != '\0'; ++c) {
    if (c[0] == '$' && c[1] == '<') {
      while (*c != '\0' && *c != '>') ++c;
      // The outer ++c steps over the '>', so "a$<5>b" gives "ab"; after an unclosed "$<" it would
      // step past the terminator.
      if (*c == '\0') break;
      continue;
    }
    value.push_back(*c);
  }
  return true;
}

int terminfo_number(const char* capability) {
  const int n = tigetnum(capability);
  return n >= 0 ? n : -1;
}

bool terminfo_flag(const char* capability) { return tigetflag(capability) > 0; }

#else

bool terminfo_built_in() { return false; }
bool terminfo_load(const char*) { return false; }
void terminfo_unload() {}
bool terminfo_string(const char*, std::string&, int, int) { return false; }
int terminfo_number(const char*) { return -1; }
bool terminfo_flag(const char*) { return false; }

#endif
