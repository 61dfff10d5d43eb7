// Helpers for the editor tests: expected rows built from pieces, and a log of the
// screens the program showed, so a test can look at the screen a key was read on.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_run.h"

inline std::string spaces(std::size_t n) { return std::string(n, ' '); }
inline std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text.append(piece);
  return text;
}

// An 80-column row: blanks, with each text placed from its 1-based column.
inline std::string row_of(std::initializer_list<std::pair<int, std::string_view>> pieces) {
  std::string row(80, ' ');
  for (const auto& [column, text] : pieces) row.replace(column - 1, text.size(), text);
  return row;
}

// The line-number box of rows 4 to 17 for line n, as both editors draw it.
inline std::string line_number_box(int n) {
  std::string box = (n < 10 ? " " : "") + std::to_string(n);
  box.push_back(n == 1 ? '\xDA' : n == 14 ? '\xC0' : '\xC3');
  return box;
}

inline const std::string kRulerMarks = [] {
  std::string marks(78, '\xC4');
  for (int column = 5; column <= 70; column += 5) marks[column - 1] = '\xC1';
  marks[73] = '\xC1';
  marks.front() = '\xC0';
  marks.back() = '\xD9';
  return marks + "  ";
}();
inline const std::string kRulerNumbers =
    "1   5   10   15   20   25   30   35   40   45   50   55   60   65   70  74  78  ";

// Every screen the terminal was brought up to date with, and how many keys were left then.
struct ScreenLog {
  std::vector<std::pair<std::size_t, Screen>> shots;

  void attach(TestRun& t) {
    t.backend.on_update = [this, &t](const Screen& screen) { shots.emplace_back(t.backend.keys.size(), screen); };
  }
  // The screen on which the key with keys_left keys still queued (itself included) was read;
  // 0 gives the screen of the read that found no key (the run then ended with Ctrl-Break).
  const Screen& at_key(std::size_t keys_left) const {
    // The last update ever is the Ctrl-Break's own; the read before it is the one that found nothing.
    const std::size_t end = keys_left == 0 ? shots.size() - 1 : shots.size();
    for (std::size_t i = end; i-- > 0;)
      if (shots[i].first == keys_left) return shots[i].second;
    static const Screen none;
    ADD_FAILURE() << "no screen with " << keys_left << " keys left";
    return none;
  }
  const Screen& waiting() const { return at_key(0); }
};

inline std::string row_on(const Screen& screen, int row) { return row_text(screen, row); }
