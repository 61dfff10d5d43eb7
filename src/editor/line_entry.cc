#include "editor/line_entry.h"

#include <algorithm>
#include <string>

#include "editor/editor_screen.h"

namespace {

constexpr int kBackspaceKey = 8;
constexpr int kEnterKey = 13;
constexpr int kSpaceKey = 32;
constexpr int kEndOfFileKey = 26;  // Ctrl-Z: in a bulletin it would end the old newsletters at the next Append
constexpr int kLastLine = 14;
constexpr int kLastTypingColumn = 77;  // a key typed beyond this column breaks the line
constexpr int kLabelColor = 13;
constexpr int kTextColor = 11;
constexpr int kQuestionRow = 21;

// The groups of the run the line-entry editor works on: the screen, the lines, and what it
// hands the other screens (the answers, the line being typed, the word in progress).
struct Entry {
  Console& console;
  Newsletter& newsletter;
  ScreenHandoff& handoff;
};

// What one entry run types into: the word not yet in the line, and where the next key is echoed.
// Both live in the run: an end the sysop did not choose still rescues the word, and typing
// goes on where it stood when the main menu, opened by ESC on line 1, comes back.
struct Typing {
  BoundedText<77>& word;  // characters since the last space, Enter or line break
  std::int16_t& column;   // input-row column of the next echo, 1 to 78
};

Typing typing_of(Entry& entry) { return Typing{entry.handoff.word_in_progress, entry.handoff.typing_column}; }

// The stored text of the line typing is on.
BoundedText<78>& line_being_typed(Entry& entry) { return entry.newsletter.lines[entry.handoff.line_number - 1]; }

// "Insert Mode Line# " and the line number at (60,1); a shorter number leaves no stale digit.
void write_line_label(Entry& entry) {
  Console& console = entry.console;
  write_colored_at(console, 60, 1, kLabelColor, "Insert Mode Line# ");
  write_number(console, entry.handoff.line_number);
  clear_to_end_of_line(console);
}

// Moves typing on to the next line and shows its number.
void advance_line(Entry& entry) {
  ++entry.handoff.line_number;
  write_line_label(entry);
  new_line(entry.console);
}

// The header, the rule under it, the column-80 marks, the line numbers and the blank of row 18.
void draw_entry_frame(Console& console) {
  write_colored_at(console, 1, 1, 9, "KAVORN - v2.4");
  write_colored_at(console, 14, 1, 10, "  (ESC = Quit)");
  write_colored_at(console, 1, 2, 14, std::string(79, '\xC4') + "\xBF");
  write_colored_at(console, 80, 3, 14, "\x1F");
  write_colored_at(console, 80, 19, 14, "M");
  write_colored_at(console, 80, 20, 14, "A");
  write_colored_at(console, 80, 21, 14, "X");
  draw_line_numbers(console);
  write_colored_at(console, 1, 18, 8, " ");
}

// Shows the line being typed, now finished, on the next display row. The row is
// cleared first so a line shortened on a resumed run leaves none of its old text.
void show_finished_line(Entry& entry) {
  Console& console = entry.console;
  ++entry.handoff.display_row;
  go_to(console, 4, entry.handoff.display_row);
  set_text_color(console, kTextColor);
  clear_to_end_of_line(console);
  write_line(console, line_being_typed(entry).view());
}

// Blanks the whole input row, leaving the text color light cyan.
void clear_input_row(Console& console) {
  set_text_color(console, kTextColor);
  clear_row(console, kInputRow);
}

// Finishes the line and carries the word in progress to the next one; past line 14 it is dropped.
void break_line(Entry& entry, Typing& typing) {
  Console& console = entry.console;
  show_finished_line(entry);
  clear_input_row(console);
  write_text(console, typing.word.view());
  advance_line(entry);
  if (entry.handoff.line_number <= kLastLine) {
    line_being_typed(entry).append(typing.word.view());
    typing.column = static_cast<std::int16_t>(typing.word.size() + 1);
  }
  typing.word.clear();
}

// Adds the word in progress to the line (cut at 78 characters) and empties it.
void move_word_into_line(Entry& entry, Typing& typing) {
  line_being_typed(entry).append(typing.word.view());
  typing.word.clear();
}

// Backspace: takes the last character off the line and shows the line again from column 1.
// The counter ends one below where it stood, so the next key is echoed right after the text.
void rub_out(Entry& entry, Typing& typing, int typed_at) {
  Console& console = entry.console;
  if (!typing.word.empty()) move_word_into_line(entry, typing);
  BoundedText<78>& line = line_being_typed(entry);
  if (typed_at > 1) {
    line.pop_back();
    go_to(console, typed_at - 1, kInputRow);
    write_char(console, ' ');
  }
  go_to(console, 1, kInputRow);
  write_text(console, line.view());
  typing.column = static_cast<std::int16_t>(std::max(1, typed_at - 1));
}

// Acts on one key typed on the input row (ESC on line 1 has been to the menu already). A
// character that arrived as text is typed as its byte, whatever control key shares its code.
void type_key(Entry& entry, Typing& typing, int key) {
  Console& console = entry.console;
  const int typed_at = typing.column;
  ++typing.column;
  if (key != kEscKey) write_char(console, static_cast<char>(key & 0xFF));
  const bool past_last_column = typing.column > kLastTypingColumn;
  switch (key) {
    case kEnterKey:
      move_word_into_line(entry, typing);
      show_finished_line(entry);
      clear_input_row(console);
      typing.column = 1;
      advance_line(entry);
      break;
    case kSpaceKey:
      // A space at the end of the row breaks the line and is not kept.
      if (!past_last_column) typing.word.append(' ');
      move_word_into_line(entry, typing);
      if (past_last_column) break_line(entry, typing);
      break;
    case kEscKey:
      move_word_into_line(entry, typing);
      break_line(entry, typing);
      break;
    case kBackspaceKey:
      rub_out(entry, typing, typed_at);
      break;
    default:
      typing.word.append(static_cast<char>(key & 0xFF));  // a character that arrived as text is its byte
      if (past_last_column) break_line(entry, typing);
  }
  write_colored_at(console, 57, 1, kLabelColor, "  ");
}

// Shows the ruler and the character count, and waits for the next key on the input row.
int await_key(Entry& entry, const Typing& typing) {
  Console& console = entry.console;
  draw_column_ruler(console);
  write_colored_at(console, 50, 1, kLabelColor, "Char# ");
  write_number(console, typing.column);
  go_to(console, typing.column, kInputRow);
  set_text_color(console, kTextColor);
  return read_key(console);
}

// Typing until line 14 is finished or ESC is pressed; ESC on line 1 stops before anything
// happens to the text, for the main menu.
TypingEnd type_lines(Entry& entry) {
  Typing typing = typing_of(entry);
  // A resumed run that starts past line 14 has nothing left to type into.
  while (entry.handoff.line_number <= kLastLine) {
    const int key = await_key(entry, typing);
    if (key == kEndOfFileKey) continue;  // ignored like a key that makes no choice
    if (key == kEscKey && entry.handoff.line_number == 1) return TypingEnd::kEscOnLineOne;
    type_key(entry, typing, key);
    if (key == kEscKey) break;
  }
  return TypingEnd::kFinished;
}

}  // namespace

TypingEnd type_entry_run(Console& console, Newsletter& newsletter, ScreenHandoff& handoff) {
  Entry entry{console, newsletter, handoff};
  if (handoff.kept_answer == 'A') write_line_label(entry);
  show_cursor(console);
  draw_entry_frame(console);
  if (handoff.line_number == 0) advance_line(entry);
  handoff.word_in_progress.clear();
  handoff.typing_column = 1;
  return type_lines(entry);
}

void finish_line_one(Console& console, Newsletter& newsletter, ScreenHandoff& handoff) {
  Entry entry{console, newsletter, handoff};
  Typing typing = typing_of(entry);
  type_key(entry, typing, kEscKey);
}

char ask_correctness_question(Console& console, ScreenHandoff& handoff) {
  write_colored_at(console, 1, kQuestionRow, 12, "Is This Information Correct? (Y/N/A) ");
  // Back from the menu's Edit after ESC on line 1: the sysop has answered already.
  if (handoff.answer_key != 'E') handoff.kept_answer = read_answer(console, "YNA\x1B");
  return handoff.kept_answer;
}

char ask_abort_question(Console& console, ScreenHandoff& handoff) {
  write_colored_at(console, 4, kQuestionRow, 12, "Are You Sure You Want To Abort? (Y/N) ");
  handoff.answer_key = read_answer(console, "YN\x1B");
  if (handoff.answer_key == 'N') {
    // Typing resumes on the last line finished.
    clear_row(console, kQuestionRow);
    --handoff.line_number;
    --handoff.display_row;
  }
  return handoff.answer_key;
}
