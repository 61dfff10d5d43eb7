/*
 * Builds a scratch bulletin board with an old bulletin pair, runs the program against it and
 * judges what is left on disk. The constructor lays out the directory, the key helpers produce the
 * input, and run_piped feeds it in and collects status and output through files. Other helpers
 * work on a running program from outside: they find its process through /proc, wait for strace to
 * hold it at a call, or lower its memory limit. They recognize it by its executable and working
 * directory, so the directory passed in must be a fully resolved path.
 */
#include "faults/fault_support.h"

#include "support/shell_tools.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// Turns "/tmp/x/NEWS" into "\tmp\x\NEWS\". The closing backslash is needed because dos() appends
// the bare file name; one already there is not doubled.
std::string dos_form(const std::string& host_directory) {
  std::string out = host_directory;
  for (char& c : out)
    if (c == '/') c = '\\';
  if (out.empty() || out.back() != '\\') out.push_back('\\');
  return out;
}

// Settings of the sysop's own shell that would change a run.
bool is_program_setting(const std::string& entry) {
  // Each name is matched as a prefix of a NAME=value entry: those ending in "=" match one variable
  // exactly, the others a whole family of them.
  for (const char* name : {"KAVORN_", "SFPATH=", "ESCDELAY=", "TMUX"})
    if (entry.rfind(name, 0) == 0) return true;
  return false;
}

}  // namespace

BbsWithOldPair::BbsWithOldPair(const std::string& plain, const std::string& color)
    : old_plain(plain), old_color(color) {
  // Must come before dos_news is derived. With symbolic links resolved, the path also equals the
  // working directory that /proc reports, which program_in compares with it.
  root.path = std::filesystem::canonical(root.path);
  dos_news = dos_form((root.path / "NEWS").string());
  root.write("SFNODE.DAT", node_record_with(dos_news));
  root.write("NEWS/ZAZOVURO.BBS", plain);
  root.write("NEWS/ZAZOVURO.CLR", color);
}

std::filesystem::path BbsWithOldPair::news(const std::string& name) const { return root.path / "NEWS" / name; }

bool BbsWithOldPair::exists(const std::string& name) const {
  // With an error code the test doesn't throw; a lookup that fails counts as "does not exist".
  std::error_code ignored;
  return std::filesystem::exists(news(name), ignored);
}

std::string BbsWithOldPair::read(const std::string& name) const { return file_contents(news(name)); }

std::string old_newsletters(std::size_t bytes, const std::string& tag) {
  std::string out;
  // Only whole lines are added, so the result may pass `bytes` by less than one line, and 0 gives
  // an empty string. The line numbers make each line distinct, so a lost or swapped block of a
  // copy shows up in a comparison.
  for (int n = 1; out.size() < bytes; ++n)
    out += "  " + tag + " newsletter line " + std::to_string(n) + ", kept from the years before\r\n";
  return out;
}

std::string keys_to_menu(char enter) {
  std::string keys = std::string("Board news") + enter;
  for (int n = 1; n <= 14; ++n) keys += "Line " + std::to_string(n) + " of the news" + enter;
  // Y is a single key without a line end, so a caller can append the next key directly or drop the
  // Y by removing the last character.
  return keys + "Y";
}

std::string keys_of_run(char choice, char enter) { return keys_to_menu(enter) + choice; }

// Input and output go through scratch files rather than real pipes, so a child that writes a lot
// can't block while the parent merely polls for its end.
PipedOutcome run_piped(const std::filesystem::path& directory, const std::vector<std::string>& command,
                       const std::string& keys, const Environment& environment, int timeout_ms) {
  PipedOutcome outcome;
  ScratchDirectory io;
  io.write("keys", keys);
  const std::filesystem::path out_path = io.path / "out";
  const std::filesystem::path err_path = io.path / "err";
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e)
    if (!is_program_setting(*e)) env_text.emplace_back(*e);
  for (const auto& [name, value] : environment) env_text.push_back(name + "=" + value);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open((io.path / "keys").c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 126 means the child's files or directory could not be set up, 127 below that the command
    // could not be started. _exit leaves without running the exit handlers copied from the test
    // process.
    if (in < 0 || out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // A process group of its own, numbered like the child's pid, lets the timeout below kill
    // helpers too, such as a program running under strace or a shell.
    setpgid(0, 0);
    std::vector<char*> argv, envp;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // There is no PATH search here, so command[0] must be a path. The pointers borrow from
    // `command` and `env_text`, which outlive the call.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int wait_status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &wait_status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // The negative pid addresses the whole group. The blocking wait then reaps the child, and
      // status keeps its initial -1 to mark a stopped run.
      kill(-pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      outcome.output = file_contents(out_path);
      outcome.errors = file_contents(err_path) + "\n(stopped after " + std::to_string(timeout_ms) + " ms)";
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A normal exit gives its own code; death by SIGSEGV, signal 11, gives 128 + 11 = 139.
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  outcome.output = file_contents(out_path);
  outcome.errors = file_contents(err_path);
  return outcome;
}

const FreshPair& fresh_pair() {
  // The static initializer runs the program on the first call only. The strings are read before
  // the scratch board goes out of scope, and with empty old bulletins they hold nothing but new
  // text.
  static const FreshPair pair = [] {
    BbsWithOldPair bbs("", "");
    const PipedOutcome run = run_piped(bbs.root.path, {kavorn_binary()}, keys_of_run('O', '\n'));
    return FreshPair{bbs.read("ZAZOVURO.BBS"), bbs.read("ZAZOVURO.CLR")};
  }();
  return pair;
}

const char* describe(Holds holds) {
  switch (holds) {
    case Holds::kNothing: return "no file";
    case Holds::kOld: return "the old newsletters untouched";
    case Holds::kNewThenOld: return "the new newsletter, then the old ones";
    case Holds::kPartOfNewThenOld: return "a beginning of the new newsletter and the old ones";
    case Holds::kNew: return "just the new newsletter";
    case Holds::kDirectory: return "a directory";
  }
  return "?";
}

std::string check_file(const BbsWithOldPair& bbs, const std::string& name, Holds holds, const std::string& old,
                       const std::string& fresh) {
  // Settled first, since the checks below read the name as a regular file.
  if (holds == Holds::kDirectory) return std::filesystem::is_directory(bbs.news(name)) ? "" : name + " is no directory";
  const bool there = bbs.exists(name);
  const std::string content = there ? bbs.read(name) : "";
  const std::string appended = fresh + old;
  bool good = false;
  switch (holds) {
    case Holds::kNothing: good = !there; break;
    case Holds::kOld: good = there && content == old; break;
    case Holds::kNewThenOld: good = there && content == appended; break;
    // A missing or empty file passes. With fresh "AB" and old "CD", "ABC" passes but "ABX" fails,
    // and so does "ABCDE", because compare stops at the end of the shorter `appended`.
    case Holds::kPartOfNewThenOld: good = !there || appended.compare(0, content.size(), content) == 0; break;
    case Holds::kNew: good = there && content == fresh; break;
    case Holds::kDirectory: break;
  }
  if (good) return "";
  // The notes are independent: when the old text is empty, for example, `appended` equals `fresh`
  // and both are reported.
  std::string what = there ? std::to_string(content.size()) + " bytes" : "no file";
  if (there && content == old) what += ", the old newsletters";
  if (there && content == appended) what += ", the new newsletter then the old ones";
  if (there && content == fresh) what += ", just the new newsletter";
  return name + " should hold " + describe(holds) + " but holds " + what + " (old: " + std::to_string(old.size()) +
         " bytes, new: " + std::to_string(fresh.size()) + " bytes)";
}

std::vector<std::string> under_strace(const std::vector<std::string>& watched, const std::vector<std::string>& injections) {
  // -f follows threads, the log is thrown away to keep it off the terminal, and -E sets the
  // variable for the traced program alone. Each -P narrows tracing to calls on that path, and the
  // program comes last, after strace's own options.
  std::vector<std::string> command = {STRACE_BINARY, "-f", "-qq", "-o", "/dev/null", "-E", kNoLeakCheckUnderPtrace};
  for (const std::string& path : watched) command.insert(command.end(), {"-P", path});
  for (const std::string& injection : injections) command.insert(command.end(), {"-e", "inject=" + injection});
  command.push_back(kavorn_binary());
  return command;
}

std::string runtime_error_message(int number, const std::string& location) {
  char digits[8];
  // Pads to three digits, so error 5 reads "005".
  std::snprintf(digits, sizeof digits, "%03d", number);
  return std::string("Runtime error ") + digits + " at " + location + ".";
}

bool limit_memory_to_what_it_uses(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long data_kb = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmData:", 0) == 0) data_kb = std::stol(line.substr(7));
  if (data_kb <= 0) return false;
  // VmData is given in kB and the limit in bytes: 2048 kB becomes "2097152:". The trailing colon
  // sets just the soft limit and leaves the hard one alone.
  const std::string limit = std::to_string(data_kb * 1024) + ":";
  return std::system(("prlimit --pid " + std::to_string(pid) + " --data=" + limit).c_str()) == 0;
}

// The process of the program started in `directory`, or -1 when there is none yet.
pid_t program_in(const std::filesystem::path& directory) {
  const std::filesystem::path program = std::filesystem::canonical(kavorn_binary());
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A link that can't be read, as for a process that has just ended, yields an empty path and
    // doesn't match. Checking the executable as well passes over a shell or strace running in the
    // same directory.
    if (std::filesystem::read_symlink(entry.path() / "exe", ignored) == program &&
        std::filesystem::read_symlink(entry.path() / "cwd", ignored) == directory)
      return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

// True when a thread of the process is stopped by its tracer at the entry of system call `number`.
bool a_thread_held_at(pid_t pid, long number) {
  std::error_code ignored;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
    const std::string call = file_contents(task.path() / "syscall");
    const std::string status = file_contents(task.path() / "status");
    // The syscall file begins with the call's number. Lowercase t is a stop by a tracer, whereas
    // uppercase T is an ordinary job-control stop.
    if (!call.empty() && std::atol(call.c_str()) == number && status.find("State:\tt") != std::string::npos)
      return true;
  }
  return false;
}

// Waits until the program sits at the entry of system call `number` (held there by strace), on
// any of its threads: stopped by its tracer at that call when looked at twice in a row, not just
// passing it.
bool wait_for_call(const std::filesystem::path& directory, long number, int timeout_ms) {
  int seen = 0;
  // Looks every 25 ms, so 10000 ms allows 400 looks, and a timeout under 25 returns false without
  // looking.
  for (int tries = 0; tries < timeout_ms / 25; ++tries) {
    const pid_t pid = program_in(directory);
    if (pid > 0) {
      seen = a_thread_held_at(pid, number) ? seen + 1 : 0;
      if (seen == 2) return true;
    }
    usleep(25'000);
  }
  return false;
}

std::vector<TracedCall> calls_in_trace(const std::filesystem::path& trace_file) {
  std::vector<TracedCall> calls;
  // strace counts a call for an injection on each thread apart (its "tracee"), and so does this.
  std::map<std::pair<std::string, std::string>, int> seen;
  std::map<std::string, int> threads;
  std::ifstream in(trace_file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string thread, call;
    words >> thread >> call;
    const std::size_t paren = call.find('(');
    // A line such as "1234 openat(AT_FDCWD, ..." yields the call "openat". Exit and signal notes,
    // and the "<... read resumed>" half of an interrupted call, have no parenthesis in their
    // second word, so a split call counts once.
    if (paren == std::string::npos || paren == 0) continue;
    call.resize(paren);
    // emplace leaves a known thread's index alone; a new thread gets the map's size before
    // insertion, giving 0, 1, 2 in order of appearance.
    const int index = threads.emplace(thread, static_cast<int>(threads.size())).first->second;
    calls.push_back({call, ++seen[{thread, call}], index});
  }
  return calls;
}
