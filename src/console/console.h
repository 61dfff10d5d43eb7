// The text console services every screen uses, acting on the 80x25 model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/screen.h"

inline constexpr int kLineInputLimit = 126;  // characters a typed line can hold
inline constexpr int kToneHz = 900;

struct Console {
  Screen screen;                     // the model the screens draw on
  ConsoleBackend* backend = nullptr; // real terminal or test double
  std::string previous_line;         // last line read, recalled by Ctrl-D and Ctrl-F
};

// Blanks the whole screen in the current colors; cursor to (1,1).
void clear_screen(Console& console);
// Blanks from the cursor to column 80 in the current colors; the cursor stays.
void clear_to_end_of_line(Console& console);
// Moves the cursor; positions off the screen are ignored.
void go_to(Console& console, int column, int row);
// Foreground n mod 16; above 15 the text also blinks.
void set_text_color(Console& console, int n);
// Background b mod 8; the rest unchanged.
void set_background(Console& console, int b);
// Writes at the cursor with wrap and scroll; bytes 7, 8, 10 and 13 act.
void write_text(Console& console, std::string_view text);
void write_char(Console& console, char c);
void write_number(Console& console, long value);
// Ends the line: CR LF.
void new_line(Console& console);
void write_line(Console& console, std::string_view text);

// Waits for a key code; an extended key is 0 and then its scan code at the next read. A character
// that arrived as text with a control byte's code comes as kTextKey plus that byte (see
// key_decoder.h); whether it was pasted is not told.
int read_key(Console& console);
// Waits for a key that was typed, not pasted (a paste is no answer and is passed over whole);
// an extended key is taken whole and gives 0.
int read_typed_key(Console& console);
// Reads typed keys until one is, upper-cased, among the answers; an extended key is passed over
// whole, so that none of its two codes can answer a question.
char read_answer(Console& console, std::string_view answers);
// Only a to z change.
char upper_case(char c);
int upper_case(int key);
// Reads a typed line with the editing keys; Enter moves to column 1 of the next row. A character
// that arrived as text is put in the line, even where its code is an editing key's; the
// end-of-file byte 0x1A never is.
std::string read_line(Console& console);
// Reads a whole number as typed: blank lines first are passed over; nullopt when
// the first word is not a number. The rest of the line is discarded.
std::optional<std::int32_t> read_number(Console& console);
// A whole DOS number: optional sign, then decimal digits or "$" and hex digits.
bool parse_number(std::string_view text, std::int32_t& value);

void tone_on(Console& console, int hz);
void tone_off(Console& console);
void wait_ms(Console& console, int milliseconds);
// A 900 Hz tone for the given milliseconds.
void beep(Console& console, int milliseconds);
// A wait without a tone.
void pause_ms(Console& console, int milliseconds);

void hide_cursor(Console& console);
// The normal shape of an 80x25 color text mode: scan lines 6 to 7.
void show_cursor(Console& console);

// Ctrl-Break: "^C", a line break, and the end with status 255.
[[noreturn]] void break_program(Console& console);
