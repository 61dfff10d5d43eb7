/*
 * Runs the bulletin preview on a test console and compares the screen it leaves with rows built
 * here from the same input. fill_run loads that input into the run, and the key is queued on the
 * backend before the call, because the preview takes one before it returns. expected_rows supplies
 * the text with its foreground colors, and row_of flattens those pieces into the 80 characters of
 * a screen row. Further cases vary the scheme's numbers, the length of the lines and the key
 * pressed.
 */
#include "bulletin/preview.h"

#include <gtest/gtest.h>

#include <vector>

#include "bulletin/expected_bulletins.h"
#include "support/test_run.h"

namespace {

// A stretch of a row in one text color.
struct Piece {
  // Holds code page 437 bytes, so one char is one screen column; the color check counts columns
  // that way.
  std::string text;
  int color;
};
using PreviewRow = std::vector<Piece>;

// The 22 rows of the preview in the default scheme's colors, each as its colored pieces.
std::vector<PreviewRow> expected_rows(const BulletinInput& in) {
  // Eight fixed rows surround in.lines, so 22 rows take 14 lines, which land on screen rows 7 to
  // 20.
  std::vector<PreviewRow> rows;
  rows.push_back({{"  \xC9" + times(74, '\xCD') + "\xBB", 11}});
  // The pieces start at columns 1, 5, 16 and 32. A name padded to 30 columns puts the right edge
  // on column 78, in line with the corners above and below.
  rows.push_back({{"  \xBA ", 11},
                  {times(5, '\xC4') + times(4, '\xCD') + "  ", 13},
                  {"BBS NEWS FROM:  ", 14},
                  {padded(in.bbs_name), 9},
                  {" " + times(7, '\xCD') + times(7, '\xC4') + " ", 13},
                  {"\xBA", 11}});
  rows.push_back({{"  \xC8" + times(74, '\xCD') + "\xBC", 11}});
  rows.push_back({{"  Current Topic:  ", 10}, {padded(in.subject), 15}});
  rows.push_back({{"  From The Sysop: ", 12},
                  {padded(in.sysop_name), 15},
                  {"        Date Entered: ", 10},
                  {in.date, 15}});
  rows.push_back({{"  " + times(76, '\xC4'), 14}});
  for (const std::string& line : in.lines) rows.push_back({{"  " + line, 15}});
  rows.push_back({{"  " + times(76, '\xC4'), 14}});
  rows.push_back({{"  -=\xFE KAVORN v2.4:" + times(14, ' ') + kCredit + " \xFE=-", 8}});
  return rows;
}

std::string row_of(const PreviewRow& pieces) {
  std::string row;
  for (const Piece& p : pieces) row += p.text;
  // Blanks fill the row up to column 80, since the screen row it is compared with has its full
  // width.
  row.resize(80, ' ');
  return row;
}

// 27 blanks, 27 characters of prompt and 26 blanks make 80, so the prompt covers columns 28 to 54.
const std::string kPromptRow = std::string(27, ' ') + "[ Press Any Key To Return ]" + std::string(26, ' ');

}  // namespace

TEST(BulletinPreview, ShowsTheBulletinInTheDefaultSchemeColors) {
  TestRun t;
  const BulletinInput in = sample_input();
  fill_run(t.run, in);
  t.backend.press('x');
  EXPECT_EQ(t.status_of([&] { show_bulletin_preview(t.run.console, t.run.setup, t.run.newsletter); }), -1);
  const std::vector<PreviewRow> rows = expected_rows(in);
  // Stops the test on a wrong count, because the loop below indexes rows up to 21.
  ASSERT_EQ(rows.size(), 22u);
  for (int r = 1; r <= 22; ++r) {
    const PreviewRow& pieces = rows[static_cast<std::size_t>(r - 1)];
    EXPECT_EQ(t.row(r), row_of(pieces)) << "row " << r;
    // The mask 0x8F keeps the foreground (bits 0 to 3) and the blink bit (bit 7) and drops the
    // background.
    int column = 1;
    for (const Piece& p : pieces)
      for (std::size_t i = 0; i < p.text.size(); ++i, ++column)
        EXPECT_EQ(t.cell(column, r).attribute & 0x8F, p.color) << "column " << column << ", row " << r;
  }
  EXPECT_EQ(t.trimmed_row(23), "");
  EXPECT_EQ(t.row(24), kPromptRow);
  EXPECT_EQ(t.cell(28, 24).attribute & 0x8F, 7);
  EXPECT_EQ(t.run.console.screen.cursor_row, 25);
  EXPECT_EQ(t.run.console.screen.cursor_column, 1);
}

// A slot's look comes from the low 8 bits of its number.
TEST(BulletinPreview, SlotNumbersGiveTheirColorsAndBlink) {
  struct Case {
    int number;
    int attribute;  // foreground and blink bit
  };
  // The low four bits are the foreground, and a low byte above 15 blinks: -116 is 140 modulo 256,
  // or 0x8C, which gives color 12 blinking, while -244 becomes 12 and stays steady.
  const Case cases[] = {{0, 0x00}, {4, 0x04}, {15, 0x0F}, {16, 0x80}, {140, 0x8C}, {141, 0x8D},
                        {255, 0x8F}, {256, 0x00}, {-1, 0x8F}, {-116, 0x8C}, {-244, 0x0C}, {271, 0x0F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    TestRun t;
    fill_run(t.run, sample_input());
    for (ColorSlot& slot : t.run.setup.colors.slots) slot.number = static_cast<std::int16_t>(c.number);
    t.backend.press(13);
    show_bulletin_preview(t.run.console, t.run.setup, t.run.newsletter);
    const int cells[][2] = {{3, 1}, {3, 2}, {16, 2}, {32, 2}, {78, 2}, {3, 4}, {3, 5}, {49, 5}, {3, 6}, {3, 7}, {3, 21}};
    for (const auto& cell : cells)
      EXPECT_EQ(t.cell(cell[0], cell[1]).attribute & 0x8F, c.attribute) << cell[0] << "," << cell[1];
    // The fixed colors don't follow the scheme.
    EXPECT_EQ(t.cell(5, 2).attribute & 0x8F, 13);
    EXPECT_EQ(t.cell(19, 4).attribute & 0x8F, 15);
    EXPECT_EQ(t.cell(3, 22).attribute & 0x8F, 8);
  }
}

// A line of 78 characters fills its row to column 80; the wrap leaves a blank row
// and moves the rest down, while the prompt stays on row 24.
TEST(BulletinPreview, FullLinesMoveTheRowsDown) {
  TestRun t;
  BulletinInput in = sample_input();
  in.lines[0] = std::string(78, 'A');
  in.lines[5] = std::string(78, 'F');
  fill_run(t.run, in);
  t.backend.press(27);
  show_bulletin_preview(t.run.console, t.run.setup, t.run.newsletter);
  const std::vector<PreviewRow> rows = expected_rows(in);
  EXPECT_EQ(t.row(7), "  " + std::string(78, 'A'));
  EXPECT_EQ(t.trimmed_row(8), "");
  EXPECT_EQ(t.row(9), row_of(rows[7]));
  EXPECT_EQ(t.row(13), "  " + std::string(78, 'F'));
  EXPECT_EQ(t.trimmed_row(14), "");
  EXPECT_EQ(t.row(23), row_of(rows[20]));
  // The footer landed on row 24; the prompt covers columns 28 to 54 of it.
  std::string footer_with_prompt = row_of(rows[21]);
  footer_with_prompt.replace(27, 27, "[ Press Any Key To Return ]");
  EXPECT_EQ(t.row(24), footer_with_prompt);
  EXPECT_EQ(t.cell(28, 24).attribute & 0x8F, 7);
  EXPECT_EQ(t.cell(27, 24).attribute & 0x8F, 8);
}

TEST(BulletinPreview, TakesOneWholeKeyPressAndChangesNothing) {
  struct Case {
    const char* what;
    std::vector<int> keys;  // the press, then what must be left for the menu
  };
  // An extended key is two codes, 0 and then a scan code. Reading only the 0 would leave the
  // second code behind, and an 'A' there would pass for a menu choice.
  const Case cases[] = {
      {"ordinary key", {'q', 'O'}},
      {"ESC", {27, 'O'}},
      {"Enter", {13, 'O'}},
      {"End, an extended key", {0, 79, 'O'}},
      {"extended key whose code is a menu letter", {0, 'A', 'O'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestRun t;
    fill_run(t.run, sample_input());
    t.run.handoff.answer_key = 'V';
    const Newsletter before = t.run.newsletter;
    for (int key : c.keys) t.backend.press(key);
    EXPECT_EQ(t.status_of([&] { show_bulletin_preview(t.run.console, t.run.setup, t.run.newsletter); }), -1);
    // Exactly the 'O' must remain: two keys left would mean half a press was read, none that the
    // preview took too much.
    ASSERT_EQ(t.backend.keys.size(), 1u);
    EXPECT_EQ(t.backend.keys.front(), 'O');
    EXPECT_EQ(t.run.handoff.answer_key, 'V');
    EXPECT_EQ(t.run.newsletter.subject.view(), before.subject.view());
    EXPECT_TRUE(t.backend.events.empty());
  }
}
