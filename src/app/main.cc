#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/rescue_file.h"
#include "app/startup.h"
#include "console/terminal_backend.h"

namespace {

constexpr int kUnexpectedFailureStatus = 1;

// Saves what an end the sysop did not choose left unwritten, while the terminal's signals
// are still held; the words for standard error are added to the run's closing words.
void save_rescued_newsletter(Run& run) {
  if (run.ending.rescue_text.empty()) return;
  run.ending.closing_words += save_rescue_file(run.ending.rescue_text, std::getenv("HOME"));
}

}  // namespace

// Runs the program on the real terminal; the terminal is handed back on every way out.
int main(int argc, char** argv) {
  const std::vector<std::string> parameters(argv + 1, argv + argc);
  if (const std::optional<int> status = run_terminal_free_option(parameters)) return *status;
  Run run;
  take_command_line(run, parameters);
  int status = kUnexpectedFailureStatus;
  try {
    TerminalBackend backend(STDIN_FILENO, STDOUT_FILENO);
    run.console.backend = &backend;
    try {
      status = run_program(run);
    } catch (...) {
      save_rescued_newsletter(run);
      throw;
    }
    save_rescued_newsletter(run);
    backend.restore();
  } catch (const std::bad_alloc&) {
    // The backend has already given the terminal back on the way out of its scope.
    std::fputs("\r\nkavorn: out of memory\n", stderr);
  } catch (const std::exception& caught) {
    std::fprintf(stderr, "\r\nkavorn: %s\n", caught.what());
  } catch (...) {
    std::fputs("\r\nkavorn: unexpected failure\n", stderr);
  }
  run.console.backend = nullptr;
  std::fputs(run.ending.closing_words.c_str(), stderr);
  return status;
}
