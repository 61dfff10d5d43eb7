#include "app/startup.h"
#include "console/test_backend.h"

// Placeholder until the terminal backend exists.
int main(int argc, char** argv) {
  TestBackend backend;
  return run_program(backend, std::vector<std::string>(argv + 1, argv + argc));
}
