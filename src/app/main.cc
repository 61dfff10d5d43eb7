#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "app/startup.h"
#include "console/terminal_backend.h"

namespace {

constexpr int kUnexpectedFailureStatus = 1;

}  // namespace

// Runs the program on the real terminal; the terminal is handed back on every way out.
int main(int argc, char** argv) {
  const std::vector<std::string> parameters(argv + 1, argv + argc);
  try {
    TerminalBackend backend(STDIN_FILENO, STDOUT_FILENO);
    const int status = run_program(backend, parameters);
    backend.restore();
    return status;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "\r\nkavorn: out of memory\n");
  } catch (const std::exception& failure) {
    // The backend has already given the terminal back on the way out of its scope.
    std::fprintf(stderr, "\r\nkavorn: %s\n", failure.what());
  } catch (...) {
    std::fprintf(stderr, "\r\nkavorn: unexpected failure\n");
  }
  return kUnexpectedFailureStatus;
}
