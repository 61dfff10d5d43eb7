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
#include "door/door.h"

namespace {

constexpr int kUnexpectedFailureStatus = 1;

// Saves what an end the sysop did not choose left unwritten, while the terminal's signals
// are still held; the words for standard error are added to the run's closing words. A
// correction refused at its write (status 2: another run changed the pair meanwhile) can no
// longer replace the newsletter it was made for, and its rescue says so.
void save_rescued_newsletter(Run& run, int status) {
  if (run.ending.rescue_text.empty()) return;
  const bool overtaken = run.setup.correcting && status == kUsageErrorStatus;
  run.ending.closing_words += save_rescue_file(run.ending.rescue_text, std::getenv("HOME"),
                                               run.setup.parameters.empty() ? "" : run.setup.parameters[0], overtaken);
}

}  // namespace

// Runs the program on the real terminal; the terminal is handed back on every way out.
int main(int argc, char** argv) {
  const std::vector<std::string> parameters(argv + 1, argv + argc);
  if (const std::optional<int> status = run_terminal_free_option(parameters)) return *status;
  // A door's caller is checked, and the caller's connection readied, before any other file is opened.
  DoorSession door;
  if (!parameters.empty() && parameters[0] == "--door")
    if (const std::optional<int> status = open_door(parameters[1], door)) return *status;
  Run run;
  take_command_line(run, parameters);
  int status = kUnexpectedFailureStatus;
  try {
    TerminalBackend backend(door.input_fd, door.output_fd,
                            door.open ? door.profile : terminal_profile_from_environment(),
                            door.open ? &door.hooks : nullptr);
    run.console.backend = &backend;
    try {
      status = run_program(run);
    } catch (...) {
      save_rescued_newsletter(run, kUnexpectedFailureStatus);
      throw;
    }
    save_rescued_newsletter(run, status);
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
  close_door(door, run.ending.closing_words);
  return status;
}
