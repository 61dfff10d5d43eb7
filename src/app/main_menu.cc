/*
 * Draws the main menu's box and reads one key for the choice or for the quit question inside it.
 * Both answers are returned and also kept in the handoff, where the flow looks later. The quit
 * question needs the box already on screen.
 */
#include "app/main_menu.h"

#include <string>

#include "bulletin/bulletin_fields.h"

namespace {

struct MenuChoice {
  int column;
  const char* letter;
  const char* rest;
};

// Columns leave three or four blanks between choices; the last runs from 49 to 60, inside the
// right bar at 62. Each letter must also be in show_main_menu's key list.
constexpr MenuChoice kChoices[] = {
    {3, "O", "verwrite"}, {15, "A", "ppend"}, {25, "V", "iew Bulletin"}, {41, "E", "dit"}, {49, "Q", "uit Program"},
};

void draw_menu(Console& console, SiteIdentity& identity, Newsletter& newsletter) {
  clear_screen(console);
  hide_cursor(console);
  pad_bulletin_fields(identity, newsletter);
  set_text_color(console, 14);
  write_line(console, "\xC9" + std::string(60, '\xCD') + "\xBB");
  for (int row = 2; row <= 5; ++row) write_line(console, "\xBA" + std::string(60, ' ') + "\xBA");
  write_line(console, "\xC8" + std::string(60, '\xCD') + "\xBC");
  go_to(console, 3, 2);
  set_text_color(console, 15);
  write_text(console, "\xFE");
  go_to(console, 5, 2);
  set_text_color(console, 12);
  write_text(console, "Preparing To Create Your Bulletins - Enter Your Choice");
  go_to(console, 60, 2);
  set_text_color(console, 15);
  write_text(console, "\xFE");
  for (const MenuChoice& choice : kChoices) {
    go_to(console, choice.column, 4);
    set_text_color(console, 13);
    write_text(console, choice.letter);
    set_text_color(console, 11);
    write_text(console, choice.rest);
  }
}

}  // namespace

char show_main_menu(Console& console, SiteIdentity& identity, Newsletter& newsletter, ScreenHandoff& handoff) {
  draw_menu(console, identity, newsletter);
  // The kept key matters after Edit: when an entry run is over, next_place opens the subject
  // screen only if it finds E here.
  handoff.answer_key = read_answer(console, "OAVEQ\x1B");
  return handoff.answer_key;
}

char ask_quit_question(Console& console, ScreenHandoff& handoff) {
  go_to(console, 3, 5);
  set_text_color(console, 10);
  write_text(console, "Are You Sure? (Y/N) ");
  handoff.answer_key = read_answer(console, "YN");
  return handoff.answer_key;
}
