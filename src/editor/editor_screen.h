// Screen pieces and the single-key questions that both newsletter editors share.
#pragma once

#include <string_view>

#include "console/console.h"

// The input row of the line-entry editor; the line editor types its replacement there.
inline constexpr int kInputRow = 22;

// Writes text at (column, row) in the given color.
void write_colored_at(Console& console, int column, int row, int color, std::string_view text);
// Blanks a row from the given column to its end in the current colors.
void clear_row(Console& console, int row, int from_column = 1);
// "■ ERROR ■" at (column, row) with the word blinking, then the beep and the pause that
// keep the rejected subject in view.
void show_subject_error(Console& console, int column, int row);
// The column ruler of rows 23 and 24 in dark gray.
void draw_column_ruler(Console& console);
// The line numbers " 1┌" to "14└" of rows 4 to 17 in dark gray, each ended by a line break.
void draw_line_numbers(Console& console);
