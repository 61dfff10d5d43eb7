// Running the real binary and its peers as a sysop would, timed from outside.
#pragma once

#include <string>
#include <vector>

struct ChildRun {
  double seconds = 0;  // wall time measured
  long max_rss_kb = 0; // the child's peak resident set
  int status = -1;     // its exit status, or -1 when it did not exit by itself
};

// kavorn started in bbs_directory (SFPATH) with its keys on a pipe: a subject, ESC on line 1
// for the main menu, then A. Timed from the A to the end of the program; its peak memory as
// the small launcher saw it.
ChildRun run_kavorn_append(const std::string& launch, const std::string& kavorn, const std::string& bbs_directory);

// `cat` copying both old bulletins to new files, then `sync -f`, as one shell command.
ChildRun run_cat_and_sync(const std::vector<std::string>& from, const std::vector<std::string>& to);

// kavorn on an 80x25 pseudo-terminal, timed from the fork until `text` has been written to it
// (then it is ended), or, when `text` is empty, until it exits.
ChildRun run_on_terminal(const std::string& kavorn, const std::vector<std::string>& parameters,
                         const std::string& bbs_directory, const std::string& text);

// Makes every file written so far durable, so one timing does not pay for the one before.
void settle_disk(const std::string& directory);
