// The values one run of the program shares between its screens.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include "console/bounded_text.h"
#include "console/console.h"
#include "core/file_sizes.h"

inline constexpr int kNewsletterLines = 14;

struct Newsletter {
  BoundedText<30> subject;                           // always padded to 30 once asked for
  std::array<BoundedText<78>, kNewsletterLines> lines;  // lines[0] is line 1
};

struct SiteIdentity {
  BoundedText<30> sysop_name;  // KAVORN_SYSOP, as taken at start-up
  BoundedText<30> bbs_name;    // KAVORN_BBS, as taken at start-up
};

// The first 512-byte record of the host package's SFNODE.DAT.
struct NodeRecord {
  static constexpr std::size_t kSize = 512;
  static constexpr std::size_t kDirectoryOffset = 47;
  std::array<unsigned char, kSize> bytes{};  // the whole record as read; only the directory is used
};

struct ColorSlot {
  std::int16_t number = 0;  // PC text color as read; 1 to 15 have a sequence
  BoundedText<255> ansi;    // what the color bulletin writes in front of the element
};

// Slots 1 to 8: frame, "BBS NEWS FROM:", BBS name, "Current Topic:",
// "From The Sysop:", date label, dividers, newsletter text.
struct ColorScheme {
  std::array<ColorSlot, 8> slots;  // slots[0] is slot 1
};

inline constexpr char kEscKey = 27;

// The newsletter directory's own descriptor, which every write step locks; closed when the run ends.
struct LockedDirectory {
  int fd = -1;          // opened once per run, close-on-exec; -1 until then or when it can't be opened
  bool opened = false;  // the opening was tried
  LockedDirectory() = default;
  LockedDirectory(LockedDirectory&& other) noexcept : fd(other.fd), opened(other.opened) { other.fd = -1; }
  LockedDirectory& operator=(LockedDirectory&&) = delete;
  LockedDirectory(const LockedDirectory&) = delete;
  LockedDirectory& operator=(const LockedDirectory&) = delete;
  ~LockedDirectory() {
    if (fd >= 0) close(fd);
  }
};

// What start-up sets. Changed afterwards only by the main menu, which pads the identity and
// stores it back, and by a correction, which keeps the newsletter's own date.
struct RunSetup {
  std::vector<std::string> parameters;   // command-line parameters, the program name not included
  bool correcting = false;               // --correct: the newest newsletter of the pair is edited and written again
  bool screenless = false;               // a run from a file: what the screens would report goes to standard error
  SiteIdentity identity;                 // sysop name and BBS name
  NodeRecord node_record;                // SFNODE.DAT's first record
  BoundedText<255> newsletter_directory; // joined in front of bulletin file names, separator included
  BoundedText<255> bulletin_base_name;   // "ZAZOVURO" or the first parameter
  BoundedText<10> date_stamp;            // mm-dd-yy, built at start-up
  ColorScheme colors;                    // the sysop's color scheme
  int old_lines_replaced = 0;            // lines at the top of each old bulletin that Append leaves out
  std::string correction_mark;           // a correction's marking line for its rescue file, made at the read-back
  std::string newest_plain_read_back;    // a correction: the .BBS's newest newsletter as read back, byte for byte
  std::string newest_color_read_back;    // and the .CLR's
};

// What the screens hand each other.
struct ScreenHandoff {
  char answer_key = 0;                   // the last upper-cased choice at a menu or question
  char kept_answer = 0;                  // answer to the correctness, subject and quit questions
  int entry_runs = 0;                    // entry runs of the line-entry editor made so far
  std::int16_t line_number = 0;          // line being typed, 15 once line 14 is finished
  std::int16_t display_row = 3;          // row of the last finished line shown (line n on row n + 3)
  BoundedText<77> word_in_progress;      // typed on the input row, not yet in the line being typed
  std::int16_t typing_column = 1;        // input-row column of the next typed character, 1 to 78
};

// What the end of the run needs.
struct RunEnding {
  bool newsletter_at_risk = false;       // from the accepted subject until the bulletins are closed
  std::string rescue_text;               // the newsletter as the rescue file holds it, after an end not chosen
  std::string closing_words;             // said on standard error once the terminal is restored
  bool lock_refusal_told = false;        // the file system refused the write lock, and the sysop will be told
};

struct Run {
  Console console;                       // the 80x25 screen and its backend
  RunSetup setup;                        // what start-up sets
  Newsletter newsletter;                 // subject and the 14 lines, as the sysop types them
  ScreenHandoff handoff;                 // what the screens hand each other
  RunEnding ending;                      // what the end of the run needs
  LockedDirectory newsletter_lock;       // the newsletter directory, opened once for the write lock
};
