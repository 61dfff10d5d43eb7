// The color scheme file: the input is KAVORN.CFG. Loading it either keeps eight
// slots whose numbers are those a reference reader finds (0 past the end of the
// data) and whose sequences are the color table's for 1 to 15 and the default
// otherwise, or stops with run-time error 106 exactly when a number is malformed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "core/run.h"
#include "console/program_end.h"
#include "console/test_backend.h"
#include "fuzz_support.h"
#include "settings/color_scheme.h"

namespace {

std::filesystem::path scratch;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch = make_scratch_directory("scheme");
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(scratch / "KAVORN.CFG", std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  const std::filesystem::path fuzzer_directory = std::filesystem::current_path();
  std::filesystem::current_path(scratch);
  const int descriptors = open_descriptor_count();
  TestBackend backend;
  Run run;
  run.console.backend = &backend;
  run.console.screen.owned = true;
  const int status = status_of([&] { load_color_scheme(run.console, run.setup.colors, run.ending); });
  FUZZ_CHECK(open_descriptor_count() == descriptors, "loading the scheme left a descriptor open");
  std::filesystem::current_path(fuzzer_directory);
  std::int16_t numbers[8];
  if (!reference_scheme(file, numbers)) {
    FUZZ_CHECK(status == 106, "a malformed number ended loading with %d", status);
    FUZZ_CHECK(screen_glyphs(run.console.screen).find("Runtime error 106 at ") != std::string::npos,
               "no run-time error message on the screen");
    return 0;
  }
  FUZZ_CHECK(status == -1, "a well-formed scheme ended the run with %d", status);
  for (int slot = 0; slot < 8; ++slot) {
    const ColorSlot& got = run.setup.colors.slots[static_cast<std::size_t>(slot)];
    FUZZ_CHECK(got.number == numbers[slot], "slot %d holds %d, expected %d", slot + 1, got.number, numbers[slot]);
    const std::string& want = got.number >= 1 && got.number <= 15 ? kColorTable[got.number] : kDefaultSlotSequences[slot];
    FUZZ_CHECK(got.ansi == want, "slot %d's sequence is wrong for number %d", slot + 1, got.number);
    FUZZ_CHECK(got.ansi.size() <= 255, "slot %d's sequence overflows", slot + 1);
  }
  return 0;
}
