/*
 * Builds one newsletter in memory as the plain bulletin shows it, appending line by line from top
 * to bottom; nothing is written to disk here.
 */
#include "bulletin/plain_bulletin.h"

#include "bulletin/bulletin_layout.h"

namespace {

// Adds one bulletin line and its CR LF.
void add_line(std::string& text, std::string_view line) {
  text.append(line);
  text.append(kLineEnd);
}

}  // namespace

// Line order and count must match what the reader and the repair expect: 7 lines of heading, 14 of
// text and 3 to close make the 24 of kBulletinLines, with the footer at index 22, where
// as_plain_lines puts the plain footer for a color bulletin.
std::string plain_bulletin_text(const RunSetup& setup, const Newsletter& newsletter) {
  std::string text;
  add_line(text, kBulletinOpening);
  add_line(text, box_top());
  add_line(text, std::string(kNameLineStart) + std::string(kLeftOrnament) + std::string(kNewsFromLabel) +
                     setup.identity.bbs_name.str() + " " + std::string(kRightOrnament) + std::string(kSideBar));
  add_line(text, box_bottom());
  add_line(text, std::string(kTopicLabel) + newsletter.subject.str());
  add_line(text, std::string(kSysopLabel) + setup.identity.sysop_name.str() + std::string(kBulletinDateLabel) +
                     setup.date_stamp.str());
  add_line(text, divider());
  for (const BoundedText<78>& line : newsletter.lines) add_line(text, std::string(kTextMargin) + line.str());
  add_line(text, divider());
  add_line(text, "  " + footer(13, 2));
  add_line(text, kBulletinClosing);
  return text;
}
