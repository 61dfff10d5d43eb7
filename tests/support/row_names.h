// The names of the rows of a table of cases, as the test runner shows them: a failing row is
// found by its name.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// The letters and digits of what a row is, the rest left out.
inline std::string letters_and_digits(const char* what) {
  std::string name;
  for (const char* c = what; *c != '\0'; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

// A row's name: its number, then the letters and digits of its `what`.
template <typename Row>
std::string numbered_row_name(const ::testing::TestParamInfo<Row>& row) {
  return std::to_string(row.index) + "_" + letters_and_digits(row.param.what);
}
