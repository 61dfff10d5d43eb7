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

#include "app/run.h"
#include "console/program_end.h"
#include "console/test_backend.h"
#include "fuzz_support.h"
#include "settings/color_scheme.h"

namespace {

// The sequences of the color table, 1 to 15, and of the eight slots without a file.
const std::string kTable[16] = {"",           "\x1B[0;34m",   "\x1B[0;32m",   "\x1B[0;36m",   "\x1B[0;31m",
                                "\x1B[0;35m", "\x1B[0;33m",   "\x1B[0m",      "\x1B[0;1;30m", "\x1B[0;1;34m",
                                "\x1B[0;1;32m", "\x1B[0;1;36m", "\x1B[0;1;31m", "\x1B[0;1;35m", "\x1B[0;1;33m",
                                "\x1B[0;1m"};
const std::string kDefaultSequences[8] = {"\x1B[0;1;36m", "\x1B[0;1;33m", "\x1B[0;1;34m", "\x1B[0;1;32m",
                                          "\x1B[0;1;31m", "\x1B[0;1;32m", "\x1B[0;1;33m", "\x1B[0;1;37m"};

// The eight numbers by the file's reading rules; false when one is malformed.
bool reference_scheme(std::string_view file, std::int16_t (&numbers)[8]) {
  const std::size_t data_end = std::min(file.find('\x1A'), file.size());  // Ctrl-Z ends the data for good
  std::size_t at = 0;
  for (std::int16_t& number : numbers) {
    while (at < data_end && static_cast<unsigned char>(file[at]) <= 0x20) ++at;
    number = 0;
    if (at < data_end) {
      std::size_t end = at;
      while (end < data_end && end - at < 32 && static_cast<unsigned char>(file[end]) > 0x20) ++end;
      const std::optional<std::int32_t> value = reference_number(file.substr(at, end - at));
      if (!value) return false;
      number = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(*value) & 0xFFFF));
      at = end;
    }
    // The rest of the line: through the next CR, and an LF right after it.
    const std::size_t cr = file.find('\r', at);
    if (cr == std::string_view::npos || cr >= data_end) {
      at = data_end;
    } else {
      at = cr + 1;
      if (at < data_end && file[at] == '\n') ++at;
    }
  }
  return true;
}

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
  const int status = status_of([&] { load_color_scheme(run); });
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
    const ColorSlot& got = run.colors.slots[static_cast<std::size_t>(slot)];
    FUZZ_CHECK(got.number == numbers[slot], "slot %d holds %d, expected %d", slot + 1, got.number, numbers[slot]);
    const std::string& want = got.number >= 1 && got.number <= 15 ? kTable[got.number] : kDefaultSequences[slot];
    FUZZ_CHECK(got.ansi == want, "slot %d's sequence is wrong for number %d", slot + 1, got.number);
    FUZZ_CHECK(got.ansi.size() <= 255, "slot %d's sequence overflows", slot + 1);
  }
  return 0;
}
