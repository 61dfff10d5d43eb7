/*
 * Draws shared pieces of the editor screens by moving the cursor, setting a color and writing.
 * Neither cursor nor color is restored afterwards, so callers set both again before writing their
 * own text.
 */
#include "editor/editor_screen.h"

#include <string>

namespace {

constexpr int kRulerColor = 8;
// Each number ends under its mark: 10 fills columns 9 and 10.
constexpr std::string_view kRulerNumbers =
    "1   5   10   15   20   25   30   35   40   45   50   55   60   65   70  74  78";

// 78 columns: └, ┴ every five columns to 70 and at 74, ┘, ─ between.
std::string ruler_marks() {
  std::string marks(78, '\xC4');
  // Columns count from 1 and the string from 0, so column 5 is marks[4].
  for (int column = 5; column <= 70; column += 5) marks[column - 1] = '\xC1';
  marks[74 - 1] = '\xC1';
  marks.front() = '\xC0';
  marks.back() = '\xD9';
  return marks;
}

}  // namespace

void write_colored_at(Console& console, int column, int row, int color, std::string_view text) {
  go_to(console, column, row);
  set_text_color(console, color);
  write_text(console, text);
}

void clear_row(Console& console, int row, int from_column) {
  go_to(console, from_column, row);
  clear_to_end_of_line(console);
}

void show_subject_error(Console& console, int column, int row) {
  write_colored_at(console, column, row, 13, "\xFE ");
  // 141 is 13 + 128: the same color with blinking added.
  set_text_color(console, 141);
  write_text(console, "ERROR");
  set_text_color(console, 13);
  write_text(console, " \xFE");
  beep(console, 250);
  pause_ms(console, 2500);
}

void draw_column_ruler(Console& console) {
  write_colored_at(console, 1, 23, kRulerColor, ruler_marks());
  new_line(console);
  write_line(console, kRulerNumbers);
}

void draw_line_numbers(Console& console) {
  go_to(console, 1, 4);
  set_text_color(console, kRulerColor);
  for (int line = 1; line <= 14; ++line) {
    const char box = line == 1 ? '\xDA' : line == 14 ? '\xC0' : '\xC3';
    // Padding one-digit numbers keeps the box character in column 3, so the newsletter text can
    // start in column 4.
    std::string label = (line < 10 ? " " : "") + std::to_string(line);
    label.push_back(box);
    write_line(console, label);
  }
}
