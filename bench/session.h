// A whole newsletter session scripted key by key through the program, with the
// 80x25 screen recorded at every update: what a terminal would be sent.
#pragma once

#include <string>
#include <vector>

#include "console/screen.h"

// Which part of the session the key that led to a screen belongs to.
enum class SessionPhase { Subject, Typing, Corrections };

struct RecordedScreen {
  Screen screen;       // the model as the terminal backend would have rendered it
  SessionPhase phase;  // the phase of the last key read before this update
};

struct RecordedSession {
  std::vector<RecordedScreen> screens;  // one per update, in order
  std::vector<int> typing_keys;         // every key typed in the line-entry editor, in order
  int keys = 0;                         // all keys read
  int exit_status = -1;                 // the program's own ending (0 after Overwrite)
};

// The newsletter prose the sysop types: ordinary text with a few typos put right with Backspace.
std::string newsletter_prose();

// Runs the program on a fresh BBS directory below bbs_directory: the subject; 14 lines of prose
// typed key by key (automatic breaks included); the menu; the preview twice; the line and subject
// editor with one replacement; Overwrite.
RecordedSession record_session(const std::string& bbs_directory);

// Writes SFNODE.DAT (512 bytes) into bbs_directory, naming news_directory (a host path) as the
// newsletter directory.
void write_node_file(const std::string& bbs_directory, const std::string& news_directory);
