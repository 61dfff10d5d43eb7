/*
 * Paints four full screens, each from a cleared console, out of fixed text and the names and paths
 * in the run's setup. Helpers build whole rows as strings, one byte per column; where there is a
 * frame, it goes down first and write_at puts text over it. Only the title screen returns: the
 * others end by throwing ProgramEnd, and next_place in the flow has no return after the two it
 * calls.
 */
#include "app/fixed_screens.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "console/program_end.h"

namespace {

constexpr std::string_view kTitleCredit = "For the sysops who still keep the lights on.";
// draw_box doesn't pad a body, so these 56 bytes must match the inner width show_exit_screen
// passes, or the right bar would shift.
constexpr std::string_view kExitCredit = "Thanks for keeping your callers informed - see you soon!";
// From column 4, 44 bytes end at column 47, short of the version text at column 67 on the same
// row.
static_assert(kTitleCredit.size() == 44);
static_assert(kExitCredit.size() == 56);

std::string repeated(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out.append(piece);
  return out;
}

// " " + left + fill x width + right: one row of a frame.
std::string frame_row(char left, std::string_view fill, int width, char right) {
  // A row takes width + 3 columns: 76 gives 79, one short of the screen's 80.
  std::string row = " ";
  row.push_back(left);
  row.append(repeated(fill, width));
  row.push_back(right);
  return row;
}

// A box of the given inner width from row 1: double lines top and bottom, a single rule
// on the rows in `rules`, side bars elsewhere; `body` fills the inside of row `body_row`.
void draw_box(Console& console, int width, int rows, std::initializer_list<int> rules, int body_row = 0,
              std::string_view body = {}) {
  for (int row = 1; row <= rows; ++row) {
    // The tests run in order of rank: an edge beats a rule, and a rule beats the body. Rows count
    // from 1, so the default body_row of 0 matches none.
    if (row == 1)
      write_line(console, frame_row('\xC9', "\xCD", width, '\xBB'));
    else if (row == rows)
      write_line(console, frame_row('\xC8', "\xCD", width, '\xBC'));
    else if (std::find(rules.begin(), rules.end(), row) != rules.end())
      write_line(console, frame_row('\xC7', "\xC4", width, '\xB6'));
    else if (row == body_row)
      write_line(console, " \xBA" + std::string(body) + "\xBA");
    else
      write_line(console, frame_row('\xBA', " ", width, '\xBA'));
  }
}

// The color stays in force and the cursor stays after the text, so a value written next follows
// its label in the same color.
void write_at(Console& console, int column, int row, int color, std::string_view text) {
  go_to(console, column, row);
  set_text_color(console, color);
  write_text(console, text);
}

// A help row: a blank, the text, blanks to 79 columns.
std::string help_row(std::string_view text) {
  std::string row = " ";
  row.append(text);
  // This also cuts: a text over 78 bytes would lose its end.
  row.resize(79, ' ');
  return row;
}

}  // namespace

void show_title_screen(Console& console, const RunSetup& setup) {
  clear_screen(console);
  set_text_color(console, 15);
  draw_box(console, 76, 12, {3, 10});
  write_at(console, 4, 2, 9, "The Quorvane Newsletter Maker Program");
  new_line(console);
  write_at(console, 4, 11, 13, kTitleCredit);
  new_line(console);
  write_at(console, 67, 11, 9, "KAVORN v2.4");
  new_line(console);
  write_at(console, 4, 4, 14, "Sysop: ");
  write_line(console, setup.identity.sysop_name.view());
  write_at(console, 4, 6, 12, "BBS Name: ");
  write_line(console, setup.identity.bbs_name.view());
  // Drawn last, because the line end after the path takes the cursor from row 8 to (1,9).
  write_at(console, 4, 8, 11, "Newsletter Path: ");
  write_text(console, setup.newsletter_directory.view());
  write_line(console, setup.bulletin_base_name.view());
}

void show_help_screen(Console& console) {
  static constexpr std::string_view kRows[] = {
      "",
      "Online Help - The Quorvane Newsletter Maker v2.4",
      "",
      "At The Subject Area, Enter Your Newsletter Subject.  This Can Be Anything You",
      "Want But... You Must Limit It To 30 Characters.  Anything More, And It Will",
      "Be Cut Out Of The Subject.",
      "",
      "In The Editor, You Can Erase A Complete Line By Entering /D At The Replace",
      "What Prompt And Then, Just Type In Your New Line Of Text.  If You Just Want",
      "To Replace A Portion Of Text, Just Enter That Portion At The Replace What",
      "Prompt And Then Enter Your New Text At The With What Prompt.",
      "",
      "For Additional Help On The Editor And Other Features... Please Read The",
      "Enclosed DOC Files.",
      "",
  };
  clear_screen(console);
  set_text_color(console, 14);
  set_background(console, 1);
  // The bound must match the 15 entries of kRows; the third only holds its place, since row 3 is
  // drawn as a rule.
  for (int row = 1; row <= 15; ++row) {
    set_text_color(console, row <= 2 ? 14 : row == 3 ? 11 : 15);
    write_line(console, row == 3 ? repeated("\xC4", 79) : help_row(kRows[row - 1]));
  }
  set_text_color(console, 7);
  set_background(console, 0);
  new_line(console);
  throw ProgramEnd{0};
}

// The flag is cleared before any drawing, so if the console fails here, keep_newsletter_for_rescue
// returns at once and keeps no text.
void show_exit_screen(Console& console, RunEnding& ending) {
  // Reached once the bulletins are closed, or because the sysop chose to leave: nothing needs rescuing.
  ending.newsletter_at_risk = false;
  clear_screen(console);
  set_text_color(console, 15);
  draw_box(console, 56, 9, {7}, 8, kExitCredit);
  write_at(console, 4, 2, 9, "\xFE KAVORN v2.4                     Compiled: 12-11-1995");
  go_to(console, 1, 16);
  // The main menu hides the cursor, and this screen can follow it.
  show_cursor(console);
  throw ProgramEnd{0, true};
}

void show_shutdown_message(Console& console, const RunSetup& setup) {
  clear_screen(console);
  set_text_color(console, 9);
  new_line(console);
  new_line(console);
  write_text(console, "\xFE ");
  write_text(console, setup.identity.sysop_name.view());
  write_line(console, " Here Is A KAVORN Message To You:");
  set_text_color(console, 14);
  new_line(console);
  write_line(console, "\xFE You Seem Confused, Do You Want To Abort Or What?  I Don't Know!");
  write_line(console, "\xFE So, I'm Shuting Down... Guess You Really Wanted To Quit!");
  show_cursor(console);
  throw ProgramEnd{0, true};
}
