#include "app/main_menu.h"

#include "console/fixed_screens.h"

// Placeholder until the main menu is built.
void open_main_menu(Run& run) { show_exit_screen(run); }
