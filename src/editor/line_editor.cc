#include "editor/line_editor.h"

#include <string>

#include "editor/editor_screen.h"

namespace {

constexpr std::size_t kLongestSubject = 30;
constexpr std::size_t kLongestEditedLine = 76;
constexpr int kQuestionRow = 20;
constexpr int kAnswerRow = 21;

// The groups of the run the line and subject editor works on: the screen, the newsletter, and
// the answers it hands the main menu and keeps across its restarts.
struct Editing {
  Console& console;
  Newsletter& newsletter;
  ScreenHandoff& handoff;
};

// The subject screen, its question "Do You Want To Change This? (Y/N)" included.
void draw_subject_screen(Editing& editing) {
  Console& console = editing.console;
  clear_screen(console);
  set_text_color(console, 9);
  write_line(console, "KAVORNv2.4 - Subject Edit Mode");
  set_text_color(console, 15);
  write_line(console, std::string(30, '\xC4'));
  write_colored_at(console, 1, 4, 14, "Current Subject Is: ");
  set_text_color(console, 11);
  write_line(console, editing.newsletter.subject.view());
  go_to(console, 1, 6);
  set_text_color(console, 15);
  hide_cursor(console);
  write_text(console, "Do You Want To Change This? (Y/N)");
}

// "■ ERROR ■" on row 8, the beep and the pause, then rows 8 and 6 blanked.
void reject_subject(Console& console) {
  show_subject_error(console, 1, 8);
  clear_row(console, 8);
  clear_row(console, 6);
}

// "Change Subject To:  " and the new subject; false when the reply was rejected.
bool change_subject(Editing& editing) {
  Console& console = editing.console;
  clear_row(console, 6);
  show_cursor(console);
  write_colored_at(console, 1, 6, 15, "Change Subject To:  ");
  set_text_color(console, 13);
  const std::string reply = read_line(console);
  if (reply.empty() || reply.size() > kLongestSubject) {
    reject_subject(console);
    return false;
  }
  editing.newsletter.subject = BoundedText<30>(reply + std::string(kLongestSubject, ' '));
  return true;
}

// " Edit Mode" at (71,1), then every line on its row from column 4.
void refresh_lines(Editing& editing) {
  Console& console = editing.console;
  write_colored_at(console, 71, 1, 13, " Edit Mode");
  set_text_color(console, 11);
  for (int n = 1; n <= kNewsletterLines; ++n) {
    go_to(console, 4, n + 3);
    clear_to_end_of_line(console);
    write_line(console, editing.newsletter.lines[n - 1].view());
  }
}

// The line screen: header with the subject, rules, line numbers, rulers and every line.
void draw_line_screen(Editing& editing) {
  Console& console = editing.console;
  show_cursor(console);
  clear_screen(console);
  set_text_color(console, 9);
  write_text(console, "KAVORN - v2.4");
  set_text_color(console, 10);
  write_text(console, "  (0 = Quit)");
  set_text_color(console, 15);
  write_text(console, "  Subject: ");
  write_line(console, editing.newsletter.subject.view());
  set_text_color(console, 14);
  write_text(console, std::string(79, '\xC4') + "\xBF");
  go_to(console, 80, 3);
  write_text(console, "\x1F");
  draw_line_numbers(console);
  go_to(console, 1, 23);
  draw_column_ruler(console);
  refresh_lines(editing);
}

// Blanks rows 20 and 21, where the questions and their replies go.
void clear_question_rows(Console& console) {
  clear_row(console, kQuestionRow);
  clear_row(console, kAnswerRow);
}

// Position (1-based) of the first occurrence of the search text in the line; 0 when
// the search text is empty or not in the line.
std::size_t search_position(std::string_view line, std::string_view search) {
  if (search.empty()) return 0;
  const std::size_t found = line.find(search);
  return found == std::string_view::npos ? 0 : found + 1;
}

// "ERROR" and "Edited Line Is Too Long!", the beep and the pause.
void reject_edited_line(Console& console) {
  write_colored_at(console, 1, kQuestionRow, 140, "ERROR");
  beep(console, 250);
  write_colored_at(console, 1, kAnswerRow, 15, "Edited Line Is Too Long!");
  pause_ms(console, 2500);
}

// Replaces a piece of line n, or blanks it for "/D", and asks whether the result is correct.
LineScreenEnd replace_in_line(Editing& editing, int n) {
  Console& console = editing.console;
  BoundedText<78>& line = editing.newsletter.lines[n - 1];
  write_colored_at(console, 1, kQuestionRow, 12, "Replace What: ");
  set_text_color(console, 15);
  const BoundedText<77> search(read_line(console));
  if (search == "/D" || search == "/d") line.clear();
  const std::size_t position = search_position(line.view(), search.view());
  const BoundedText<78> saved = line;  // after a blanking, so a rejected edit leaves the line empty
  if (position >= 1) line.erase(position - 1, search.size());
  set_text_color(console, 13);
  write_line(console, "With What: ");  // on the row under the search reply
  set_text_color(console, 11);
  const BoundedText<77> replacement(read_line(console));
  line.insert(position == 0 ? 0 : position - 1, replacement.view());
  clear_question_rows(console);
  if (line.size() > kLongestEditedLine) {
    reject_edited_line(console);
    line = saved;
    return LineScreenEnd::kStartAgainUnasked;
  }
  clear_row(console, kInputRow);
  refresh_lines(editing);
  clear_question_rows(console);
  write_colored_at(console, 1, kAnswerRow, 12, "Is This Information Correct? (Y/N) ");
  editing.handoff.answer_key = read_answer(console, "YN\x1B");
  return editing.handoff.answer_key == 'N' ? LineScreenEnd::kStartAgain : LineScreenEnd::kMainMenu;
}

}  // namespace

SubjectScreenEnd edit_subject(Console& console, Newsletter& newsletter, ScreenHandoff& handoff, bool ask) {
  Editing editing{console, newsletter, handoff};
  draw_subject_screen(editing);
  if (ask) editing.handoff.kept_answer = read_answer(editing.console, "YN\x1B");
  switch (editing.handoff.kept_answer) {
    case 'Y':
      return change_subject(editing) ? SubjectScreenEnd::kLineScreen : SubjectScreenEnd::kRejected;
    case kEscKey:
      return SubjectScreenEnd::kMainMenu;
    default:
      return SubjectScreenEnd::kLineScreen;
  }
}

LineScreenEnd edit_lines(Console& console, Newsletter& newsletter, ScreenHandoff& handoff) {
  Editing editing{console, newsletter, handoff};
  draw_line_screen(editing);
  clear_row(console, kQuestionRow);
  write_colored_at(console, 1, kQuestionRow, 10, "Edit Which Line? (1-14) ");
  const std::optional<std::int32_t> reply = read_number(console);
  clear_row(console, kQuestionRow);
  // A reply that is not a number is taken like one out of range: the editor starts again.
  if (!reply) return LineScreenEnd::kStartAgain;
  if (*reply == 0) {
    write_colored_at(console, 1, kAnswerRow, 10, "Quit The Editor - Are You Sure? (Y/N) ");
    editing.handoff.kept_answer = read_answer(console, "YN\x1B");
    return editing.handoff.kept_answer == 'N' ? LineScreenEnd::kStartAgain : LineScreenEnd::kMainMenu;
  }
  // Right after a subject change the sysop sees the subject screen once more first.
  if (*reply < 1 || *reply > kNewsletterLines || editing.handoff.kept_answer == 'Y') return LineScreenEnd::kStartAgain;
  return replace_in_line(editing, static_cast<int>(*reply));
}
