/*
 * Prepares what an end-to-end run needs on disk and turns a ProgramStart into the TerminalStart
 * that a TerminalSession takes. A test makes a ScratchDirectory, writes a node record into it and
 * passes its path on, so the directory must outlive the session.
 */
#include "e2e/tmux_harness.h"

#include "support/shell_tools.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string make_scratch_directory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kavorn-e2e-XXXXXX").string();
  return mkdtemp(pattern.data());
}

}  // namespace

ScratchDirectory::ScratchDirectory() : path(make_scratch_directory()) {}

// The error code overload keeps a failed removal from throwing out of a destructor.
ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void ScratchDirectory::write(const std::string& name, const std::string& bytes) const {
  std::filesystem::create_directories((path / name).parent_path());
  std::ofstream out(path / name, std::ios::binary);
  out << bytes;
}

std::string node_record_with(const std::string& directory) {
  std::string record(512, '\0');
  record[47] = static_cast<char>(directory.size());
  record.replace(48, directory.size(), directory);
  return record;
}

TerminalStart kavorn_start(const ProgramStart& start) {
  TerminalStart terminal;
  terminal.directory = start.directory;
  terminal.environment = start.environment;
  terminal.command = {KAVORN_BINARY};
  terminal.command.insert(terminal.command.end(), start.arguments.begin(), start.arguments.end());
  if (start.keys_from_pipe) terminal.keys_file = "/dev/null";
  terminal.shell_output_before = start.shell_output_before;
  return terminal;
}
