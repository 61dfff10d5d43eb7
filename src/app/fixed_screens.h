// The title, help, exit and shutdown screens that frame a run.
#pragma once

#include "core/run.h"

// Draws the title screen; the cursor ends at (1,9).
void show_title_screen(Console& console, const RunSetup& setup);
// Draws the help screen and ends the program with status 0.
[[noreturn]] void show_help_screen(Console& console);
// Draws the exit screen, leaves the cursor at (1,16) and ends the program with status 0.
[[noreturn]] void show_exit_screen(Console& console, RunEnding& ending);
// Clears the screen for the shutdown message to the sysop, who left the entry runs without
// reaching the main menu's Edit; ends the program with status 0.
[[noreturn]] void show_shutdown_message(Console& console, const RunSetup& setup);
