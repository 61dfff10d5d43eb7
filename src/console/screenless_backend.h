// The console backend of a run from a file: there is no screen and no keyboard.
// The screens are drawn on the model and go nowhere; what they would report is
// said on standard error by the code that reports it.
#pragma once

#include "console/backend.h"

class ScreenlessBackend : public ConsoleBackend {
 public:
  int read_key() override { return kBreakKey; }
  void wait(int) override {}
  void tone(int) override {}
  void update(const Screen&) override {}
  void write_through(std::string_view, Attribute) override {}
  bool break_requested() override { return false; }
};
