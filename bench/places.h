// Where the Append figures are taken: this disk (the temporary directory, or KAVORN_BENCH_DIR),
// a journaled ext4 file system on a loop image, and tmpfs. The last two are made for the run
// and taken down at its end; where one can't be made, it says why.
#pragma once

#include <cstddef>
#include <string>

struct Place {
  std::string name;       // as the table names it
  std::string directory;  // where the bulletins go; empty when it could not be made
  std::string why_not;    // why it could not be made
  std::string mount_point;  // what the end of the run takes down
  std::string image;
  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place();
};

// The place of that name ("disk", "ext4" or "tmpfs") below `base`, with room for `bytes`.
void make_place(Place& place, const std::string& kind, const std::string& base, std::size_t bytes);
