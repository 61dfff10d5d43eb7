#include "bulletin/preview.h"

#include "bulletin/bulletin_layout.h"

namespace {

// Fixed colors of the preview: ornaments, the three fields and the date, the footer, the prompt.
constexpr int kOrnamentColor = 13;
constexpr int kFieldColor = 15;
constexpr int kFooterColor = 8;
constexpr int kPromptColor = 7;

// A slot's number decides its look by its low 8 bits: 256 is black, -1 blinking white.
void set_slot_color(Console& console, const ColorScheme& colors, int slot) {
  set_text_color(console, colors.slots[slot - 1].number & 0xFF);
}

// Writes the text in a fixed color of the preview.
void write_in_color(Console& console, int color, std::string_view text) {
  set_text_color(console, color);
  write_text(console, text);
}

// Writes the text in the color of a scheme slot, 1 to 8.
void write_in_slot_color(Console& console, const ColorScheme& colors, int slot, std::string_view text) {
  set_slot_color(console, colors, slot);
  write_text(console, text);
}

// Rows 1 to 5: the box with the BBS name, the subject, the sysop name and the date.
void write_header(Console& console, const RunSetup& setup, const Newsletter& newsletter) {
  const ColorScheme& colors = setup.colors;
  write_in_slot_color(console, colors, 1, box_top());
  new_line(console);
  write_in_slot_color(console, colors, 1, kNameLineStart);
  write_in_color(console, kOrnamentColor, kLeftOrnament);
  write_in_slot_color(console, colors, 2, kNewsFromLabel);
  write_in_slot_color(console, colors, 3, setup.identity.bbs_name.view());
  write_in_color(console, kOrnamentColor, " ");
  write_text(console, kRightOrnament);
  write_in_slot_color(console, colors, 1, kSideBar);
  new_line(console);
  write_in_slot_color(console, colors, 1, box_bottom());
  new_line(console);
  write_in_slot_color(console, colors, 4, kTopicLabel);
  write_in_color(console, kFieldColor, newsletter.subject.view());
  new_line(console);
  write_in_slot_color(console, colors, 5, kSysopLabel);
  write_in_color(console, kFieldColor, setup.identity.sysop_name.view());
  write_in_slot_color(console, colors, 6, kPreviewDateLabel);
  write_in_color(console, kFieldColor, setup.date_stamp.view());
  new_line(console);
}

}  // namespace

void show_bulletin_preview(Console& console, const RunSetup& setup, const Newsletter& newsletter) {
  const ColorScheme& colors = setup.colors;
  clear_screen(console);
  write_header(console, setup, newsletter);
  write_in_slot_color(console, colors, 7, divider());
  new_line(console);
  set_slot_color(console, colors, 8);
  for (const BoundedText<78>& line : newsletter.lines) {
    write_text(console, kTextMargin);
    write_text(console, line.view());
    new_line(console);
  }
  write_in_slot_color(console, colors, 7, divider());
  new_line(console);
  write_in_color(console, kFooterColor, "  " + footer(14, 1));
  new_line(console);
  set_text_color(console, kPromptColor);
  go_to(console, 28, 24);
  write_text(console, "[ Press Any Key To Return ]");
  new_line(console);
  // An extended key is taken whole, so its scan code can't make a choice at the menu; a paste is no key.
  read_typed_key(console);
}
