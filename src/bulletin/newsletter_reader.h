// A newsletter read back: from a newsletter text file (the rescue file, or the
// file a run from a script is given) and from the newest newsletter at the top
// of a bulletin pair. Each reading inverts a writer: the text file's writer is
// here, the bulletins' are the plain and the color bulletin beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/run.h"

// What is wrong with a text or a bulletin, and on which line (counted from 1; 0 for the file as a
// whole, such as one longer than any newsletter file).
struct ReadProblem {
  int line = 0;
  std::string what;
};

// The bytes a newsletter can hold, typed or read from a file: every byte but those that act in
// the files or as keys (Backspace, Enter, the end-of-file 0x1A, ESC); a bell and a line feed,
// from Ctrl-G and Ctrl-J, are held and shown as glyphs.
bool newsletter_may_hold(unsigned char byte);

// The most of a newsletter text file that is read: the largest one holds a few KiB.
inline constexpr std::size_t kLongestNewsletterFile = 16 * 1024;

// The newsletter text file: UTF-8 with LF endings, the subject as stored, then lines 1 to 14
// as stored, each byte as its glyph (0x00 as U+0000); appended to `out`, which it does not
// grow past its capacity when that suffices, so it can run when memory has run out.
void append_newsletter_file_text(std::string& out, const Newsletter& newsletter);

// Reads a newsletter text file (LF or CR LF endings, a leading byte-order mark passed over; missing
// lines are empty, empty lines at the end are not counted); the subject is stored padded to 30.
// The problem of the first line that is wrong, or nothing when the file is a newsletter.
std::optional<ReadProblem> read_newsletter_file(std::string_view text, Newsletter& newsletter);

// For a file read a block at a time: the problem that the first bytes of a newsletter text file
// already show, whatever follows them, or nothing while the file can still be a newsletter.
std::optional<ReadProblem> newsletter_file_start_problem(std::string_view start);

inline constexpr int kBulletinLines = 24;  // the lines a newsletter fills at the top of a bulletin

// The newest newsletter of a bulletin pair as the plain bulletin holds it.
struct NewestNewsletter {
  Newsletter newsletter;     // subject padded to 30, the 14 lines as stored
  BoundedText<10> date_stamp;  // the date it was written with
};

// Reads the first 24 lines of a plain bulletin back into the newsletter they show.
std::optional<ReadProblem> read_newest_newsletter(std::string_view plain_bulletin, NewestNewsletter& newest);
// Checks that the first 24 lines of a color bulletin are a newsletter of the same layout.
std::optional<ReadProblem> check_newest_color_newsletter(std::string_view color_bulletin);

// A line of the color bulletin without its color sequences (ESC, "[", digits and semicolons, "m"):
// a newsletter's own text never holds an ESC, so only the bulletin's colors go.
std::string without_colors(std::string_view line);
