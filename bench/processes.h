// Running the real binary and its peers as a sysop would, timed from outside.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ChildRun {
  double seconds = 0;  // wall time measured
  long max_rss_kb = 0; // the child's peak resident set
  double cpu_seconds = 0;  // its user + system time
  double user_seconds = 0; // its user time alone
  long own_kb = 0;         // kavorn's Append: the peak of its own anonymous pages (heap, stack, buffers)
  int status = -1;     // its exit status, or -1 when it did not exit by itself
};

// kavorn started in bbs_directory (SFPATH) with its keys on a pipe: a subject, ESC on line 1
// for the main menu, then A. Timed from the A to the end of the program; its peak memory and
// CPU time (of the whole run) as the small launcher saw them.
ChildRun run_kavorn_append(const std::string& launch, const std::string& kavorn, const std::string& bbs_directory);

// `cat` copying both old bulletins to new files, then `sync -f`, as one shell command.
ChildRun run_cat_and_sync(const std::vector<std::string>& from, const std::vector<std::string>& to);

// Deleting the files, timed: what a delete costs on this disk.
double seconds_to_delete(const std::vector<std::string>& files);

// kavorn on an 80x25 pseudo-terminal, timed from the fork until `text` has been written to it
// (then it is ended), or, when `text` is empty, until it exits.
ChildRun run_on_terminal(const std::string& kavorn, const std::vector<std::string>& parameters,
                         const std::string& bbs_directory, const std::string& text);

// A typing run on an 80x25 pseudo-terminal, measured from outside.
struct TypingRun {
  double cpu_seconds = 0;     // user + system time of the whole process
  double user_seconds = 0;    // its user time alone
  std::size_t keys = 0;       // keys typed after the last step of the prelude
  std::size_t bytes_shown = 0;  // what the terminal was sent for them
  int status = -1;            // the exit status, or -1 when it was ended by a signal
};

// One step before the typing: wait until `shown` has been written to the terminal, then type `keys`.
struct TypingStep {
  std::string shown;
  std::string keys;
};

// How the keys come: as a typist's, each once the terminal has shown the one before, or all at
// once, as a paste or a slow link delivers them, as fast as the terminal takes them.
enum class Pace { OneAtATime, AtOnce };

// `command` on an 80x25 pseudo-terminal in bbs_directory: the prelude steps, then `keys` at the
// pace given, until the terminal has stayed quiet for a while; then SIGTERM (Ctrl-Break) and the end.
TypingRun type_on_terminal(const std::vector<std::string>& command, const std::string& bbs_directory,
                           const std::vector<TypingStep>& prelude, const std::string& keys, Pace pace);

// `dd` writing `bytes` of zeros to a new file in `directory` with direct writes and a final fsync:
// what the disk itself allows. Wall time.
ChildRun run_direct_dd(const std::string& directory, std::size_t bytes);

// Makes every file written so far durable, so one timing does not pay for the one before.
void settle_disk(const std::string& directory);
