// The console backend of a run from a file: there is no screen and no keyboard.
// The screens are drawn on the model and go nowhere; what they would report is
// said on standard error by the code that reports it.
#pragma once

#include <csignal>
#include <ctime>

#include "console/backend.h"

class ScreenlessBackend : public ConsoleBackend {
 public:
  int read_key() override { return kBreakKey; }
  void wait(int) override {}
  void tone(int) override {}
  void update(const Screen&) override {}
  void write_through(std::string_view, Attribute) override {}
  bool break_requested() override { return false; }
  // A run from a file has no handlers: while the pair is written, the break signals and a stop
  // are blocked; a break that came meanwhile is taken off unacted (a script reads the status),
  // and a stop takes effect once the pair is whole.
  bool hold_breaks(bool held) override {
    sigset_t breaks;
    sigemptyset(&breaks);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&breaks, s);
    if (held == holding_) return false;
    holding_ = held;
    if (held) {
      sigset_t with_stop = breaks;
      sigaddset(&with_stop, SIGTSTP);
      sigprocmask(SIG_BLOCK, &with_stop, &before_);
      return false;
    }
    bool broke = false;
    const timespec now{0, 0};
    while (sigtimedwait(&breaks, nullptr, &now) > 0) broke = true;
    sigprocmask(SIG_SETMASK, &before_, nullptr);
    return broke;
  }

 private:
  sigset_t before_{};     // the signal mask before the pair was written
  bool holding_ = false;  // the break signals are blocked
};
