// The pieces of the bulletin layout that the plain bulletin, the color
// bulletin and the preview share: the header box, the labels, the dividers
// and the footer, in code page 437.
#pragma once

#include <string>
#include <string_view>

// The control bytes that open a bulletin on a caller's screen, and the one that closes it.
inline constexpr std::string_view kBulletinOpening = "\x0C\x02\x03";
inline constexpr std::string_view kBulletinClosing = "\x10";
inline constexpr std::string_view kLineEnd = "\r\n";

// Left of the name line: the margin, the side bar and a space.
inline constexpr std::string_view kNameLineStart = "  \xBA ";
// The box-drawing ornament in front of "BBS NEWS FROM:", with its two spaces.
inline constexpr std::string_view kLeftOrnament = "\xC4\xC4\xC4\xC4\xC4\xCD\xCD\xCD\xCD  ";
inline constexpr std::string_view kNewsFromLabel = "BBS NEWS FROM:  ";
// The ornament behind the BBS name and the space after the BBS name; the side bar follows it.
inline constexpr std::string_view kRightOrnament = "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xC4\xC4\xC4\xC4\xC4\xC4\xC4 ";
inline constexpr std::string_view kSideBar = "\xBA";

inline constexpr std::string_view kTopicLabel = "  Current Topic:  ";
inline constexpr std::string_view kSysopLabel = "  From The Sysop: ";
inline constexpr std::string_view kBulletinDateLabel = "                Date: ";
inline constexpr std::string_view kPreviewDateLabel = "        Date Entered: ";

// The two spaces in front of every newsletter line.
inline constexpr std::string_view kTextMargin = "  ";

// The footer: the program's mark, a gap, the credit, a gap and the closing mark.
inline constexpr std::string_view kFooterMark = "-=\xFE KAVORN v2.4:";
inline constexpr std::string_view kFooterCredit = "Posted With The Quorvane Newsletter Maker!";
inline constexpr std::string_view kFooterClose = "\xFE=-";
static_assert(kFooterCredit.size() == 42, "the footer credit fills 42 columns");

// The top line of the header box: columns 3 to 78.
inline std::string box_top() { return "  \xC9" + std::string(74, '\xCD') + "\xBB"; }
// The bottom line of the header box.
inline std::string box_bottom() { return "  \xC8" + std::string(74, '\xCD') + "\xBC"; }
// The divider above and below the newsletter text: columns 3 to 78.
inline std::string divider() { return "  " + std::string(76, '\xC4'); }
// The footer from its mark to the closing mark, with the given gaps around the credit:
// the plain bulletin leaves 13 and 2 blanks, the color bulletin and the preview 14 and 1.
inline std::string footer(std::size_t gap_before_credit, std::size_t gap_before_close) {
  return std::string(kFooterMark) + std::string(gap_before_credit, ' ') + std::string(kFooterCredit) +
         std::string(gap_before_close, ' ') + std::string(kFooterClose);
}
