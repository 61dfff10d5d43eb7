// The marking line that binds the rescue file of a correction to the newsletter
// it corrects: "#correction of MM-DD-YY CRC", the date the corrected newsletter
// keeps and a CRC-32 of the plain bulletin's newest newsletter as it was read back.
// No subject can be mistaken for it: at 32 characters it is longer than a subject.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct CorrectionMark {
  std::string date_stamp;  // MM-DD-YY, as the corrected newsletter keeps it
  std::uint32_t crc = 0;   // CRC-32 of the newest newsletter of the .BBS it corrects
};

// CRC-32 (the one of zip and PNG) of the bytes.
std::uint32_t crc32_of(std::string_view bytes);

// The CRC-32 of the newest newsletter at the top of a plain bulletin: its 24 lines as they are
// on disk, line ends included; nothing when the bulletin holds fewer than 24 lines.
std::optional<std::uint32_t> newest_newsletter_crc(std::string_view plain_bulletin);

// "#correction of 01-02-27 1A2B3C4D" and its line end (LF, as the rescue file's lines end).
std::string correction_mark_line(const CorrectionMark& mark);

// Takes the marking line off the front of a newsletter text file, if its first line is one;
// false, the text left as it is, when it is not.
bool take_correction_mark(std::string_view& text, CorrectionMark& mark);
