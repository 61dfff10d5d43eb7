// The main menu: write, preview, edit or leave.
#pragma once

#include "core/run.h"

// Pads the bulletin fields, draws the menu and returns the sysop's choice (O, A, V, E, Q
// or ESC), kept in the answer key too.
char show_main_menu(Console& console, SiteIdentity& identity, Newsletter& newsletter, ScreenHandoff& handoff);
// "Are You Sure? (Y/N) " inside the menu's box, after Q; returns Y or N, kept in the answer key.
char ask_quit_question(Console& console, ScreenHandoff& handoff);
