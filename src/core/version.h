// The program's version: the one its screens and bulletins show, and --version tells.
#pragma once

#include <string_view>

inline constexpr std::string_view kProgramVersion = "2.4";
