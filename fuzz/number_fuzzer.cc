// Numbers as the color scheme and the line question read them. The input is
// taken twice: as the text of a number, compared with a reference reader, and
// as keys typed at a number prompt, where blank lines are passed over and the
// first word of the first other line must be the whole number.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "console/console.h"
#include "console/program_end.h"
#include "console/test_backend.h"
#include "fuzz_support.h"

namespace {

void check_parse(std::string_view text) {
  std::int32_t value = 12345;
  const bool ok = parse_number(text, value);
  const std::optional<std::int32_t> want = reference_number(text);
  FUZZ_CHECK(ok == want.has_value(), "\"%.*s\" read as %s", static_cast<int>(text.size()), text.data(),
             ok ? "a number" : "malformed");
  if (ok) FUZZ_CHECK(value == *want, "\"%.*s\" read as %d, expected %d", static_cast<int>(text.size()), text.data(),
                     value, *want);
}

// What the number prompt should give for the keys: a number, nullopt for a malformed
// one, or 255 in status when the keys run out before a line with a word on it.
std::optional<std::int32_t> expected_typed_number(std::deque<int> keys, int& status) {
  std::string previous;
  for (;;) {
    const ReferenceLine line = reference_read_line(keys, previous);
    if (!line.ended) {
      status = 255;
      return std::nullopt;
    }
    const std::size_t start = line.text.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    status = -1;
    const std::size_t end = line.text.find(' ', start);
    return reference_number(std::string_view(line.text).substr(start, end == std::string::npos ? end : end - start));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_parse(text);
  // The first word alone, as a scheme file line or a typed reply holds it.
  check_parse(text.substr(0, text.find_first_of(" \r\n\t")));

  TestBackend backend;
  Console console;
  console.backend = &backend;
  console.screen.owned = true;
  for (std::size_t i = 0; i < size; ++i) backend.press(data[i]);
  int want_status = 0;
  const std::optional<std::int32_t> want = expected_typed_number(backend.keys, want_status);
  std::optional<std::int32_t> got;
  const int status = status_of([&] { got = read_number(console); });
  FUZZ_CHECK(status == want_status, "the number prompt ended with %d, expected %d", status, want_status);
  if (status != -1) return 0;
  FUZZ_CHECK(got.has_value() == want.has_value(), "the typed reply read as %s", got ? "a number" : "malformed");
  if (got) FUZZ_CHECK(*got == *want, "the typed reply read as %d, expected %d", *got, *want);
  return 0;
}
