// Typed lines: arbitrary keys through the console's line input, line after
// line, until the keys run out. Every line holds at most 126 characters and no
// byte that acts (BEL, BS, LF, CR, 0x1A, ESC, 0), equals what the editing keys
// make of the keys, and the screen shows exactly its echo. Input: the cursor's
// column and row, then the keys; a byte 0xFE makes the key after it pasted, 0xFD
// makes a control byte after it a character that arrived as text (its glyph).
#include <cstddef>
#include <cstdint>
#include <deque>

#include "console/console.h"
#include "console/program_end.h"
#include "console/test_backend.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  TestBackend backend;
  Console console;
  console.backend = &backend;
  console.screen.owned = true;
  console.screen.cursor_column = 1 + data[0] % kScreenColumns;
  console.screen.cursor_row = 1 + data[1] % kScreenRows;
  set_text_color(console, 11);
  for (std::size_t i = 2; i < size; ++i) {
    const bool mark = (data[i] == 0xFE || data[i] == 0xFD) && i + 1 < size;
    if (!mark) {
      backend.press(data[i]);
      continue;
    }
    const int key = data[++i];
    const bool held_control = (key < 0x20 || key == 0x7F) && key != 0 && key != 7 && key != 8 && key != 10 &&
                              key != 13 && key != 26 && key != 27;
    if (data[i - 1] == 0xFE)
      backend.press(key + kPastedKey);
    else
      backend.press(held_control ? key + kTextKey : key);
  }

  std::deque<int> keys(backend.keys.begin(), backend.keys.end());
  std::string previous;
  Screen model = console.screen;
  for (int lines = 0;; ++lines) {
    const ReferenceLine want = reference_read_line(keys, previous);
    std::string got;
    const int status = status_of([&] { got = read_line(console); });
    if (!want.ended) {
      FUZZ_CHECK(status == 255, "line %d: the keys ran out, yet the line input ended with %d", lines, status);
      model_write(model, want.echo + "^C\r\n");
      const std::string difference = screen_difference(console.screen, model);
      FUZZ_CHECK(difference.empty(), "after the keys ran out: %s", difference.c_str());
      return 0;
    }
    FUZZ_CHECK(status == -1, "line %d: the line input ended the run with %d", lines, status);
    FUZZ_CHECK(got.size() <= 126, "line %d holds %zu characters", lines, got.size());
    for (char c : got) {
      const int b = static_cast<unsigned char>(c);
      FUZZ_CHECK(b != 0 && b != 7 && b != 8 && b != 10 && b != 13 && b != 26 && b != 27, "line %d holds byte %d", lines, b);
    }
    FUZZ_CHECK(got == want.text, "line %d is \"%s\", expected \"%s\"", lines, got.c_str(), want.text.c_str());
    FUZZ_CHECK(console.previous_line == got, "line %d is not kept for recall", lines);
    model_write(model, want.echo);
    const std::string difference = screen_difference(console.screen, model);
    FUZZ_CHECK(difference.empty(), "line %d's echo: %s", lines, difference.c_str());
  }
}
