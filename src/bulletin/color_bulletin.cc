#include "bulletin/color_bulletin.h"

#include "bulletin/bulletin_layout.h"

namespace {

// The fixed sequences: ornaments in bright magenta, the fields in bright white,
// the footer in dark gray, and the reset in front of the closing byte.
constexpr std::string_view kOrnamentColor = "\x1B[0;1;35m";
constexpr std::string_view kFieldColor = "\x1B[0;1;37m";
constexpr std::string_view kFooterColor = "\x1B[1;30m";
constexpr std::string_view kResetColor = "\x1B[0m";

// Adds one bulletin line and its CR LF.
void add_line(std::string& text, std::string_view line) {
  text.append(line);
  text.append(kLineEnd);
}

}  // namespace

std::string color_bulletin_text(const RunSetup& setup, const Newsletter& newsletter) {
  // Each slot's sequence goes out exactly as held, whatever the sysop's file made of it.
  auto slot = [&setup](int number) { return setup.colors.slots[number - 1].ansi.str(); };
  std::string text;
  add_line(text, kBulletinOpening);
  add_line(text, slot(1) + box_top());
  add_line(text, std::string(kNameLineStart) + std::string(kOrnamentColor) + std::string(kLeftOrnament) + slot(2) +
                     std::string(kNewsFromLabel) + slot(3) + setup.identity.bbs_name.str() + " " +
                     std::string(kOrnamentColor) + std::string(kRightOrnament) + slot(1) + std::string(kSideBar));
  add_line(text, box_bottom());
  add_line(text, slot(4) + std::string(kTopicLabel) + std::string(kFieldColor) + newsletter.subject.str());
  add_line(text, slot(5) + std::string(kSysopLabel) + std::string(kFieldColor) + setup.identity.sysop_name.str() +
                     slot(6) + std::string(kBulletinDateLabel) + std::string(kFieldColor) + setup.date_stamp.str());
  add_line(text, slot(7) + divider());
  // Lines 2 to 14 carry on in the text color that line 1 set.
  text.append(slot(8));
  for (const BoundedText<78>& line : newsletter.lines) add_line(text, std::string(kTextMargin) + line.str());
  add_line(text, slot(7) + divider());
  add_line(text, "  " + std::string(kFooterColor) + footer(14, 1) + " ");
  add_line(text, std::string(kResetColor) + std::string(kBulletinClosing));
  return text;
}
