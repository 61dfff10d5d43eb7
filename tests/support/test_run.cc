/*
 * Sets up and tears down what a behaviour test runs in: the wired run, a scratch directory,
 * environment settings and small file helpers. Destructors undo the changes, so a test that ends
 * by an exception still restores its directory and settings.
 */
#include "support/test_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "settings/color_scheme.h"

TestRun::TestRun() {
  // Points into this same object, so a copied or moved TestRun would still refer to the original's
  // backend.
  run.console.backend = &backend;
  run.console.screen.owned = true;
  run.setup.colors = default_color_scheme();
  run.setup.bulletin_base_name = BoundedText<255>("ZAZOVURO");
}

std::string TestRun::trimmed_row(int number) const {
  std::string text = row(number);
  // On an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TempDir::TempDir() {
  previous_cwd = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "kavorn-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, hence the writable buffer.
  path = mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::filesystem::current_path(previous_cwd);
  std::error_code ignored;
  // A test may have removed the owner's permissions, which would block the removal.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

ScopedSetting::ScopedSetting(std::string setting, const std::string& value) : name(std::move(setting)) {
  if (const char* was = std::getenv(name.c_str())) previous = was;
  setenv(name.c_str(), value.c_str(), 1);
}

ScopedSetting::~ScopedSetting() {
  if (previous)
    setenv(name.c_str(), previous->c_str(), 1);
  else
    unsetenv(name.c_str());
}

void make_bbs_with_news(const TempDir& dir) {
  std::string record(512, '\0');
  // A length byte, then its text: 5 for the five characters of NEWS\.
  record[47] = 5;
  record.replace(48, 5, "NEWS\\");
  write_file(dir.file("SFNODE.DAT"), record);
  std::filesystem::create_directory(dir.path / "NEWS");
  std::filesystem::current_path(dir.path);
  unsetenv("SFPATH");
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  // The limit counts output characters: 100 escaped bytes already fill it.
  return out.size() > 400 ? out.substr(0, 400) + "..." : out;
}
