// Starts a command and tells its peak resident set (KB) and its CPU time (user + system, in
// microseconds) on descriptor 3, for the Append figures.
// Small on purpose: a child forked from a large process counts the pages it inherited as
// its own, so the benchmark starts kavorn through this instead.
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 127;
  const pid_t pid = fork();
  if (pid == 0) {
    close(3);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 127;
  const long cpu_us = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
                      usage.ru_stime.tv_usec;
  dprintf(3, "%ld %ld\n", usage.ru_maxrss, cpu_us);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
