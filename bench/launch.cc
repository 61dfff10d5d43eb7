// Starts a command and tells its peak resident set (KB), its CPU time (user + system, in
// microseconds) and the peak of its own anonymous pages (KB: heap, stack and buffers, the
// libraries and files it maps left out) on descriptor 3, for the Append figures.
// Small on purpose: a child forked from a large process counts the pages it inherited as
// its own, so the benchmark starts kavorn through this instead.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// The child's anonymous resident pages now (RssAnon in /proc), in KB; 0 when it can't be read.
static long anonymous_kb(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* status = fopen(path, "r");
  if (status == nullptr) return 0;
  char line[256];
  long kb = 0;
  while (fgets(line, sizeof line, status) != nullptr)
    if (strncmp(line, "RssAnon:", 8) == 0) kb = strtol(line + 8, nullptr, 10);
  fclose(status);
  return kb;
}

int main(int argc, char** argv) {
  if (argc < 2) return 127;
  const pid_t pid = fork();
  if (pid == 0) {
    close(3);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  if (pid < 0) return 127;
  int status = 0;
  struct rusage usage {};
  long own_kb = 0;
  // Looked at every millisecond while it runs: the copy's buffers live as long as the copy.
  for (;;) {
    const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
    if (ended < 0) return 127;
    if (ended == pid) break;
    const long kb = anonymous_kb(pid);
    if (kb > own_kb) own_kb = kb;
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  const long cpu_us = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
                      usage.ru_stime.tv_usec;
  dprintf(3, "%ld %ld %ld\n", usage.ru_maxrss, cpu_us, own_kb);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
