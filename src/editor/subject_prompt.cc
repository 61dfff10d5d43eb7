/*
 * Repeats the prompt on row 16 until the typed line has an acceptable length; a refused line is
 * wiped together with its error, so the next prompt starts on a blank row.
 */
#include "editor/subject_prompt.h"

#include <string>

#include "editor/editor_screen.h"

namespace {

constexpr std::size_t kLongestSubject = 30;

// "■ ERROR ■" on row 17, the beep and the pause, then rows 17 and 16 blanked from column 2.
void reject_subject(Console& console) {
  show_subject_error(console, 2, 17);
  clear_row(console, 17, 2);
  clear_row(console, 16, 2);
}

}  // namespace

void ask_for_subject(Console& console, Newsletter& newsletter) {
  for (;;) {
    set_text_color(console, 14);
    show_cursor(console);
    go_to(console, 2, 16);
    write_text(console, "\xFE What Is Your Subject? ");
    set_text_color(console, 11);
    const BoundedText<77> typed(read_line(console));
    if (!typed.empty() && typed.size() <= kLongestSubject) {
      // Thirty added spaces fill even the shortest subject: 5 typed characters make 35, kept to
      // 30.
      newsletter.subject = BoundedText<30>(typed.str() + std::string(kLongestSubject, ' '));
      return;
    }
    reject_subject(console);
  }
}
