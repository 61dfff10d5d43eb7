// The main menu: write, preview, edit or leave.
#pragma once

#include "core/run.h"

// Shows the menu until a choice ends the program or Edit is chosen; comes back
// to its opener only with the answer key E.
void open_main_menu(Run& run);
