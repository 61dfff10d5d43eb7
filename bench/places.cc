/*
 * Prepares a directory for a benchmark to write in and takes away what was made for it when the
 * Place is destroyed. make_place reports failure through why_not and leaves directory empty, and
 * the destructor works from mount_point and image alone. Each of those is set only once the thing
 * it names exists, so an attempt that stops halfway is cleaned up as well.
 */
#include "places.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs a command with its output thrown away; its exit status, or -1.
int run_quietly(const std::vector<std::string>& command) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // A command that can't be found ends as 127, so callers need only compare with 0.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the machine can still give without swapping, in bytes (MemAvailable).
std::size_t memory_available() {
  FILE* info = std::fopen("/proc/meminfo", "r");
  if (info == nullptr) return 0;
  char line[256];
  std::size_t kb = 0;
  while (std::fgets(line, sizeof line, info) != nullptr)
    if (std::strncmp(line, "MemAvailable:", 13) == 0) kb = std::strtoull(line + 13, nullptr, 10);
  std::fclose(info);
  return kb << 10;
}

}  // namespace

// The order matters: the directory can't be removed while something is mounted on it. MNT_DETACH
// takes the mount out of the tree at once, even if files on it are still open.
Place::~Place() {
  if (!mount_point.empty()) {
    umount2(mount_point.c_str(), MNT_DETACH);
    rmdir(mount_point.c_str());
  }
  if (!image.empty()) unlink(image.c_str());
}

void make_place(Place& place, const std::string& kind, const std::string& base, std::size_t bytes) {
  if (kind == "disk") {
    place.name = "this disk";
    // With mount_point and image left empty, the destructor does not touch this directory.
    place.directory = base;
    return;
  }
  place.name = kind == "ext4" ? "ext4 with a journal, loop image" : "tmpfs";
  if (geteuid() != 0) {
    place.why_not = "not made: mounting it needs root";
    return;
  }
  // Keeps 2 GiB spare: for 1 GiB of bytes, 3 GiB must be available. An unreadable /proc/meminfo
  // counts as 0 and so refuses.
  if (kind == "tmpfs" && memory_available() < bytes + (std::size_t{2} << 30)) {
    place.why_not = "not made: too little memory free for it";
    return;
  }
  std::string mount_point = base + "/kavorn-bench-" + kind + "-XXXXXX";
  if (mkdtemp(mount_point.data()) == nullptr) {
    place.why_not = "not made: no directory for it";
    return;
  }
  // Whole MiB, always more than bytes: 1.5 MiB gives 2m, 100 MiB gives 101m.
  const std::string size = std::to_string((bytes >> 20) + 1) + "m";
  if (kind == "ext4") {
    const std::string image = mount_point + ".img";
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    if (fd >= 0) close(fd);
    // Recorded before mkfs and mount, so the destructor deletes the image whichever of them fails.
    if (fd >= 0) place.image = image;
    if (!sized || run_quietly({"mkfs.ext4", "-q", "-F", image}) != 0) {
      place.why_not = "not made: mkfs.ext4 failed or is missing";
      rmdir(mount_point.c_str());
      return;
    }
    if (run_quietly({"mount", "-o", "loop", image, mount_point}) != 0) {
      place.why_not = "not made: the loop mount failed";
      rmdir(mount_point.c_str());
      return;
    }
  } else if (run_quietly({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", mount_point}) != 0) {
    place.why_not = "not made: the tmpfs mount failed";
    rmdir(mount_point.c_str());
    return;
  }
  place.mount_point = mount_point;
  place.directory = mount_point;
}
