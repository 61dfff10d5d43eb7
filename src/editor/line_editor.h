// The line and subject editor: the subject changed, text in a line replaced. Its
// two parts return where the sysop's answer leads; the flow starts them again.
#pragma once

#include "core/run.h"

// Where the subject screen leads.
enum class SubjectScreenEnd {
  kLineScreen,  // N, or a subject accepted
  kMainMenu,    // ESC; the menu's Edit goes on with the line screen
  kRejected,    // an empty or too long subject: the editor starts again, the kept answer acting unasked
};

// Where the line screen leads.
enum class LineScreenEnd {
  kStartAgain,         // the editor starts again at the subject question
  kStartAgainUnasked,  // a too long line was put back: the kept answer acts at once
  kMainMenu,           // Y or ESC at the quit or the correctness question; Edit starts the editor again
};

// The subject screen and "Do You Want To Change This? (Y/N)"; unless asked, the kept answer
// is acted on without waiting for a key.
SubjectScreenEnd edit_subject(Console& console, Newsletter& newsletter, ScreenHandoff& handoff, bool ask);
// The line screen, "Edit Which Line? (1-14) " and the replacement in the line chosen.
LineScreenEnd edit_lines(Console& console, Newsletter& newsletter, ScreenHandoff& handoff);
