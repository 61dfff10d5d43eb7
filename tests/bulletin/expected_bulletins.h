// Expected bulletin bytes, built line by line from the bulletin layout as the
// BBS shows it, independent of the writers under test.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "core/run.h"

// What a newsletter holds, before padding.
struct BulletinInput {
  std::string bbs_name;
  std::string subject;
  std::string sysop_name;
  std::string date = "11-05-25";
  std::array<std::string, 14> lines;
};

inline std::string times(int count, char c) { return std::string(static_cast<std::size_t>(count), c); }

inline std::string padded(std::string text) {
  text.resize(std::max<std::size_t>(text.size(), 30), ' ');
  return text;
}

inline constexpr char kCredit[] = "Posted With The Quorvane Newsletter Maker!";

// Stores the input into a run as the menu leaves it: fields padded to 30.
inline void fill_run(Run& run, const BulletinInput& in) {
  run.setup.identity.bbs_name = BoundedText<30>(padded(in.bbs_name));
  run.setup.identity.sysop_name = BoundedText<30>(padded(in.sysop_name));
  run.newsletter.subject = BoundedText<30>(padded(in.subject));
  run.setup.date_stamp = BoundedText<10>(in.date);
  for (int i = 0; i < 14; ++i) run.newsletter.lines[static_cast<std::size_t>(i)] = BoundedText<78>(in.lines[static_cast<std::size_t>(i)]);
}

// The 24 lines of the plain bulletin without their CR LF.
inline std::array<std::string, 24> expected_plain_lines(const BulletinInput& in) {
  std::array<std::string, 24> l;
  l[0] = "\x0C\x02\x03";
  l[1] = "  \xC9" + times(74, '\xCD') + "\xBB";
  l[2] = "  \xBA " + times(5, '\xC4') + times(4, '\xCD') + "  BBS NEWS FROM:  " + padded(in.bbs_name) + " " +
         times(7, '\xCD') + times(7, '\xC4') + " \xBA";
  l[3] = "  \xC8" + times(74, '\xCD') + "\xBC";
  l[4] = "  Current Topic:  " + padded(in.subject);
  l[5] = "  From The Sysop: " + padded(in.sysop_name) + times(16, ' ') + "Date: " + in.date;
  l[6] = "  " + times(76, '\xC4');
  for (int i = 0; i < 14; ++i) l[static_cast<std::size_t>(7 + i)] = "  " + in.lines[static_cast<std::size_t>(i)];
  l[21] = "  " + times(76, '\xC4');
  l[22] = "  -=\xFE KAVORN v2.4:" + times(13, ' ') + kCredit + "  \xFE=-";
  l[23] = "\x10";
  return l;
}

inline std::string joined_with_crlf(const std::array<std::string, 24>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

inline std::string expected_plain(const BulletinInput& in) { return joined_with_crlf(expected_plain_lines(in)); }

// The sequences of slots 1 to 8 when no scheme file is read.
inline std::array<std::string, 8> default_sequences() {
  return {"\x1B[0;1;36m", "\x1B[0;1;33m", "\x1B[0;1;34m", "\x1B[0;1;32m",
          "\x1B[0;1;31m", "\x1B[0;1;32m", "\x1B[0;1;33m", "\x1B[0;1;37m"};
}

// The 24 lines of the color bulletin without their CR LF; slot[k] is slot k+1's sequence.
inline std::array<std::string, 24> expected_color_lines(const BulletinInput& in, const std::array<std::string, 8>& slot) {
  const std::string magenta = "\x1B[0;1;35m";
  const std::string white = "\x1B[0;1;37m";
  std::array<std::string, 24> l;
  l[0] = "\x0C\x02\x03";
  l[1] = slot[0] + "  \xC9" + times(74, '\xCD') + "\xBB";
  l[2] = "  \xBA " + magenta + times(5, '\xC4') + times(4, '\xCD') + "  " + slot[1] + "BBS NEWS FROM:  " + slot[2] +
         padded(in.bbs_name) + " " + magenta + times(7, '\xCD') + times(7, '\xC4') + " " + slot[0] + "\xBA";
  l[3] = "  \xC8" + times(74, '\xCD') + "\xBC";
  l[4] = slot[3] + "  Current Topic:  " + white + padded(in.subject);
  l[5] = slot[4] + "  From The Sysop: " + white + padded(in.sysop_name) + slot[5] + times(16, ' ') + "Date: " + white +
         in.date;
  l[6] = slot[6] + "  " + times(76, '\xC4');
  l[7] = slot[7] + "  " + in.lines[0];
  for (int i = 1; i < 14; ++i) l[static_cast<std::size_t>(7 + i)] = "  " + in.lines[static_cast<std::size_t>(i)];
  l[21] = slot[6] + "  " + times(76, '\xC4');
  l[22] = "  \x1B[1;30m-=\xFE KAVORN v2.4:" + times(14, ' ') + kCredit + " \xFE=- ";
  l[23] = "\x1B[0m\x10";
  return l;
}

inline std::string expected_color(const BulletinInput& in,
                                  const std::array<std::string, 8>& slot = default_sequences()) {
  return joined_with_crlf(expected_color_lines(in, slot));
}

// A line's text with every ESC sequence (ESC up to its final letter) taken out.
inline std::string visible(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\x1B') {
      out.push_back(line[i]);
      continue;
    }
    while (i < line.size() && !std::isalpha(static_cast<unsigned char>(line[i]))) ++i;
  }
  return out;
}

// A small newsletter used where the content itself does not matter.
inline BulletinInput sample_input(std::string subject = "Spring Meeting") {
  BulletinInput in;
  in.bbs_name = "The Night Owl";
  in.subject = std::move(subject);
  in.sysop_name = "Marta Velis";
  in.lines[0] = "The file areas are back online.";
  in.lines[1] = "Thanks to everyone who uploaded this month.";
  in.lines[13] = "See you on the board!";
  return in;
}
