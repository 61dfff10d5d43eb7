// Every way the program ends travels back up to the one place that started
// the run, carrying its exit status, so the terminal is restored there.
#pragma once

struct ProgramEnd {
  int status;           // the process exit status
  bool chosen = false;  // the sysop chose this end (the exit screen, the shutdown message): nothing is rescued
};
