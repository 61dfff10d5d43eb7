// One writer at a time: every step that looks at the bulletin pair and changes it (Append,
// Overwrite, a correction's read-back and, apart from it, its check and write) holds an
// exclusive lock on the newsletter directory's own descriptor. No lock file is made, so a run
// that is killed leaves nothing behind; runs on other machines (a file system that refuses the
// lock) are not kept apart.
#pragma once

#include <cstddef>
#include <string>

#include "core/run.h"

// Where the directory named by the newsletter directory text ends (after its last separator);
// the rest of the text joins the bulletin's name.
std::size_t newsletter_directory_end(const std::string& directory);

// Opens the newsletter directory for the lock, once per run (later calls do nothing). A directory
// that isn't there has nothing to lock: the bulletins' own file operations report it.
void open_newsletter_directory(Run& run);

// One write step. Made: waits for the lock inside the program's own wait (a break ends the run
// there, as at any pause), then holds the breaks and the stop. Ended by finish() once the pair is
// whole; ended by a failure (its destructor), it lets the breaks go without acting on them, so
// that the failure keeps its message, status and rescue.
struct WriteStep {
  explicit WriteStep(Run& run);
  WriteStep(const WriteStep&) = delete;
  WriteStep& operator=(const WriteStep&) = delete;
  ~WriteStep();
  // Lets the lock and the held breaks go. A break that came meanwhile acts now: after a pair
  // written (`pair_written`), with screens as Ctrl-Break does (saying the bulletins were written
  // first), without screens by leaving the run's orderly end to come with that line; after a
  // read-back, as Ctrl-Break.
  void finish(bool pair_written);

  Run& run;
  bool locked = false;  // this step holds the lock
  bool active = true;   // not finished yet
};

// The line a break held until the pair was whole leaves on standard error.
inline constexpr const char* kWrittenBeforeBreak = "kavorn: both bulletins were written before the break\n";
