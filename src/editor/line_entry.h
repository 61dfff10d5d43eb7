// The line-entry editor: the 14 lines typed on one input row, and the questions
// asked when typing ends. Each returns what the sysop chose; what follows is the flow's.
#pragma once

#include "core/run.h"

// How typing on the input row stopped.
enum class TypingEnd {
  kEscOnLineOne,  // the main menu opens at once; line 1 is finished only when it comes back
  kFinished,      // line 14 was finished, or ESC finished a later line
};

// Starts an entry run (a resumed one adds to the line typing stopped on) and types
// until line 14 is finished or ESC is pressed.
TypingEnd type_entry_run(Console& console, Newsletter& newsletter, ScreenHandoff& handoff);
// After the main menu came back from ESC on line 1: the ESC finishes line 1 as on any other line.
void finish_line_one(Console& console, Newsletter& newsletter, ScreenHandoff& handoff);
// "Is This Information Correct? (Y/N/A) " on row 21; returns the kept answer (Y, N, A or ESC).
// After the menu's Edit from ESC on line 1 no key is read: the kept answer is returned as it was.
char ask_correctness_question(Console& console, ScreenHandoff& handoff);
// "Are You Sure You Want To Abort? (Y/N) " over it; returns the answer key (Y, N or ESC). N also
// takes typing back to the last line finished, for a resumed run.
char ask_abort_question(Console& console, ScreenHandoff& handoff);
