// What the rescue file holds, for the tests that check it: the subject padded to 30, then the
// 14 lines, each ending in LF.
#pragma once

#include <string>
#include <vector>

// The rescue text of a subject and the first lines, the rest empty.
inline std::string rescue_of(const std::string& subject, std::vector<std::string> lines) {
  std::string text = subject + std::string(30 - subject.size(), ' ') + "\n";
  lines.resize(14);
  for (const std::string& line : lines) text += line + "\n";
  return text;
}
