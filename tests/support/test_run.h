// Shared scaffolding for behaviour tests: a run on the test backend, a fresh
// temporary directory, and exact comparisons of screen rows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/run.h"
#include "console/test_backend.h"

// A run wired to a test backend; the program owns the screen (as after the first clear).
struct TestRun {
  TestBackend backend;
  Run run;
  TestRun();
  Console& console() { return run.console; }
  // The 80 glyph bytes of a screen row, 1-based.
  std::string row(int number) const { return row_text(run.console.screen, number); }
  // The row with trailing blanks removed.
  std::string trimmed_row(int number) const;
  const Cell& cell(int column, int row) const { return run.console.screen.at(column, row); }
  // Runs fn and returns the exit status it ended with, or -1 when it returned normally.
  template <typename Fn>
  int status_of(Fn&& fn);
};

// A fresh directory below the system's temporary directory, removed at the end;
// the current directory is restored too.
struct TempDir {
  std::filesystem::path path;
  std::filesystem::path previous_cwd;
  TempDir();
  ~TempDir();
  std::string file(std::string_view name) const { return (path / name).string(); }
};

// One environment setting for the length of a test: given back as it was, or unset again, when
// the test ends, however it ends.
struct ScopedSetting {
  std::string name;
  std::optional<std::string> previous;
  ScopedSetting(std::string setting, const std::string& value);
  ~ScopedSetting();
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;
};

// Makes `dir` a BBS whose node file sends the bulletins to NEWS\ (created), and the current
// directory, with SFPATH unset: a run started there finds everything as a sysop's would.
void make_bbs_with_news(const TempDir& dir);

std::string read_file(const std::string& path);
// The bytes with everything outside printable ASCII shown as <XX> (the first 400), for failure messages.
std::string printable(const std::string& bytes);
void write_file(const std::string& path, std::string_view bytes);

#include "console/program_end.h"

template <typename Fn>
int TestRun::status_of(Fn&& fn) {
  try {
    fn();
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return -1;
}
