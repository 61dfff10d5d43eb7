#include "powerloss/recorded_run.h"

#include <cstdlib>

PipedOutcome run_recorded(const std::filesystem::path& directory, const std::vector<std::string>& command,
                          const std::string& keys, const std::filesystem::path& watched,
                          const std::filesystem::path& log) {
  // A program built with AddressSanitizer wants its runtime first among the libraries; the recorder
  // comes before it. The run takes this process's settings, so the option goes there.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options = asan != nullptr ? asan : "";
  if (options.find("verify_asan_link_order=0") == std::string::npos) {
    const std::string wanted = (options.empty() ? "" : options + ":") + "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", wanted.c_str(), 1);
  }
  return run_piped(directory, command, keys,
                   {{"LD_PRELOAD", KAVORN_FILE_RECORDER},
                    {"KAVORN_RECORD_DIRECTORY", watched.string()},
                    {"KAVORN_RECORD_LOG", log.string()}});
}
