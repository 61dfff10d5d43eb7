// The host node file: the input is SFNODE.DAT in the SFPATH directory. A file
// of 512 bytes or more gives the newsletter directory of the length at offset
// 47 and the first record whole, with the starting directory current again; a
// shorter one stops with run-time error 100 and leaves the BBS directory current.
// The input's length also picks how SFPATH names that directory: as a path, as a
// drive letter alone, or as the drive's root.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/run.h"
#include "console/program_end.h"
#include "console/test_backend.h"
#include "fuzz_support.h"
#include "settings/node_record.h"

namespace {

std::filesystem::path scratch;
std::string bbs_directory;       // holds SFNODE.DAT
std::string starting_directory;  // current when the program starts

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch = std::filesystem::canonical(make_scratch_directory("node"));
  std::filesystem::create_directory(scratch / "BBS");
  std::filesystem::create_directory(scratch / "START");
  bbs_directory = (scratch / "BBS").string();
  starting_directory = (scratch / "START").string();
  setenv("KAVORN_DRIVE_Q", bbs_directory.c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(bbs_directory + "/SFNODE.DAT", std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  const char* const sfpath[] = {bbs_directory.c_str(), "Q:", "q:\\"};
  setenv("SFPATH", sfpath[size % 3], 1);
  const std::filesystem::path fuzzer_directory = std::filesystem::current_path();
  std::filesystem::current_path(starting_directory);
  const int descriptors = open_descriptor_count();

  TestBackend backend;
  Run run;
  run.console.backend = &backend;
  run.console.screen.owned = true;
  const int status = status_of([&] { read_host_node_data(run.console, run.setup); });
  FUZZ_CHECK(open_descriptor_count() == descriptors, "reading the node file left a descriptor open");
  const std::string now_current = current_directory();
  std::filesystem::current_path(fuzzer_directory);

  if (size < 512) {
    FUZZ_CHECK(status == 100, "a node file of %zu bytes ended reading with %d", size, status);
    FUZZ_CHECK(screen_glyphs(run.console.screen).find("Runtime error 100 at ") != std::string::npos,
               "no run-time error message on the screen");
    FUZZ_CHECK(now_current == bbs_directory, "after the stop %s is current, expected the BBS directory",
               now_current.c_str());
    return 0;
  }
  FUZZ_CHECK(status == -1, "a node file of %zu bytes ended the run with %d", size, status);
  FUZZ_CHECK(now_current == starting_directory, "%s is current, expected the starting directory",
             now_current.c_str());
  const std::size_t length = data[47];
  FUZZ_CHECK(run.setup.newsletter_directory == file.substr(48, length), "the newsletter directory is %zu bytes, expected %zu",
             run.setup.newsletter_directory.size(), length);
  FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(run.setup.node_record.bytes.data()), 512) == file.substr(0, 512),
             "the record is not the file's first 512 bytes");
  return 0;
}
