// What the fault, crash and ending tests share: a BBS directory with an old
// bulletin pair, the keys of a whole run, the program run with its keys through
// a pipe, and the checks that no old newsletter was lost.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/tmux_harness.h"

using Environment = std::vector<std::pair<std::string, std::string>>;

// A BBS: SFNODE.DAT naming NEWS\ by its absolute DOS form (so the program names every file
// by one absolute path, the path strace is told to watch), and NEWS/ with an old pair.
struct BbsWithOldPair {
  ScratchDirectory root;
  std::string dos_news;  // the newsletter directory as stored in the node file, e.g. "\tmp\x\NEWS\"
  std::string old_plain;
  std::string old_color;
  BbsWithOldPair(const std::string& plain, const std::string& color);
  std::filesystem::path news(const std::string& name) const;  // the host path of a file in NEWS/
  std::string dos(const std::string& name) const { return dos_news + name; }
  bool exists(const std::string& name) const;
  std::string read(const std::string& name) const;
};

// Old newsletters of about `bytes` bytes, CR LF lines without 0x1A, so their copy is byte for byte.
std::string old_newsletters(std::size_t bytes, const std::string& tag);

// Keys that type the subject and the 14 lines and answer Y; line ends are `enter`.
std::string keys_to_menu(char enter);
// The keys of a whole run that ends at the menu choice `choice` (A: Append, O: Overwrite).
std::string keys_of_run(char choice, char enter);

// What a run through a pipe gave.
struct PipedOutcome {
  int status = -1;     // the exit status, 128 + n after signal n, -1 when it had to be stopped
  std::string output;  // what it wrote to standard output
  std::string errors;  // and to standard error
};
// Runs a command in `directory` with the keys on standard input, in a clean environment plus `environment`.
PipedOutcome run_piped(const std::filesystem::path& directory, const std::vector<std::string>& command,
                       const std::string& keys, const Environment& environment = {}, int timeout_ms = 60000);

// The new bulletin pair a run of keys_of_run writes, made once by an Overwrite run.
struct FreshPair {
  std::string plain;
  std::string color;
};
const FreshPair& fresh_pair();

// What a file of the pair must hold after a run.
enum class Holds {
  kNothing,           // it does not exist
  kOld,               // the old newsletters, untouched
  kNewThenOld,        // the new newsletter followed by the old ones: an Append completed
  kPartOfNewThenOld,  // a beginning of that (or nothing at all): a write stopped short
  kNew,               // just the new newsletter
  kDirectory,         // a directory, as the test set it out
};
const char* describe(Holds holds);
// Checks one file against what it must hold; the message says what it held instead.
std::string check_file(const BbsWithOldPair& bbs, const std::string& name, Holds holds, const std::string& old,
                       const std::string& fresh);

// For a program built with the sanitizers: the leak check can't run under ptrace.
inline constexpr const char* kNoLeakCheckUnderPtrace = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";

// The program under strace, which makes the calls on the watched paths fail or end the program.
std::vector<std::string> under_strace(const std::vector<std::string>& watched, const std::vector<std::string>& injections);

// "Runtime error NNN at LOCATION."
std::string runtime_error_message(int number, const std::string& location);

// Lowers a running program's data size limit to what it uses now, so that what it allocates next
// fails; false when that could not be done.
bool limit_memory_to_what_it_uses(pid_t pid);

// The process of the program started in `directory`, or -1 when there is none yet.
pid_t program_in(const std::filesystem::path& directory);
// Waits until the program started in `directory` sits at the entry of system call `number`
// (held there by strace's delay); false when it does not within the time.
bool wait_for_call(const std::filesystem::path& directory, long number, int timeout_ms = 10000);

// A system call an strace log (-o -f) shows, numbered among the calls of its name on its own
// thread (1 for the first), as strace counts them for an injection.
struct TracedCall {
  std::string name;
  int number;
  int thread = 0;  // which thread made it, in the order the threads first appear (0: the program's first)
};

// The calls of an strace log, in the order they were made.
std::vector<TracedCall> calls_in_trace(const std::filesystem::path& trace_file);

// The program's path.
inline std::string kavorn_binary() { return KAVORN_BINARY; }
