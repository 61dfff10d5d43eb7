/*
 * Drives open_main_menu with keys queued beforehand, then checks the answer it leaves in the
 * handoff and the characters, colors and cursor it leaves on the screen. A choice makes the call
 * return, while quitting or running out of keys ends the program, which status_of turns into a
 * status: 0 for a chosen end, 255 for exhausted input. Each test builds its own TestRun, so
 * neither keys nor screen contents carry over.
 */
#include "app/main_menu.h"

#include <gtest/gtest.h>

#include "app/flow.h"
#include "support/test_run.h"

namespace {

std::string spaces(std::size_t n) { return std::string(n, ' '); }
std::string repeated(char c, std::size_t n) { return std::string(n, c); }

TEST(MainMenu, DrawsTheBoxAndTheFiveChoices) {
  TestRun t;
  t.run.setup.identity.sysop_name = BoundedText<30>("Mara");
  t.backend.type("E");
  open_main_menu(t.run);
  EXPECT_EQ(t.run.handoff.answer_key, 'E');
  EXPECT_EQ(t.row(1), "\xC9" + repeated('\xCD', 60) + "\xBB" + spaces(18));
  EXPECT_EQ(t.row(2), "\xBA \xFE Preparing To Create Your Bulletins - Enter Your Choice \xFE \xBA" + spaces(18));
  EXPECT_EQ(t.row(3), "\xBA" + spaces(60) + "\xBA" + spaces(18));
  EXPECT_EQ(t.row(4), "\xBA Overwrite   Append    View Bulletin   Edit    Quit Program \xBA" + spaces(18));
  EXPECT_EQ(t.row(5), t.row(3));
  EXPECT_EQ(t.row(6), "\xC8" + repeated('\xCD', 60) + "\xBC" + spaces(18));
  EXPECT_EQ(t.cell(1, 1).attribute, 14);
  EXPECT_EQ(t.cell(3, 2).attribute, 15);
  EXPECT_EQ(t.cell(5, 2).attribute, 12);
  EXPECT_EQ(t.cell(60, 2).attribute, 15);
  // Columns of the capitals O, A, V, E and Q: "Overwrite" fills 3 to 11, three blanks follow, so
  // "Append" starts at 15. The next column checks that only the first letter has the highlight
  // color.
  for (int column : {3, 15, 25, 41, 49}) {
    EXPECT_EQ(t.cell(column, 4).attribute, 13) << column;
    EXPECT_EQ(t.cell(column + 1, 4).attribute, 11) << column;
  }
  EXPECT_FALSE(t.console().screen.cursor_shown);
  EXPECT_EQ(t.run.setup.identity.sysop_name.view(), "Mara" + spaces(26)) << "the bulletin fields are padded";
  EXPECT_EQ(t.run.setup.identity.bbs_name.view(), spaces(30));
}

TEST(MainMenu, OtherKeysAndExtendedKeysMakeNoChoice) {
  TestRun t;
  t.backend.type("xz1\r");
  for (int scan : {72, 79, 81, 59, 83}) t.backend.press_extended(scan);  // End is 0 + 'O', PgDn 0 + 'Q'
  t.backend.type("e");
  open_main_menu(t.run);
  EXPECT_EQ(t.run.handoff.answer_key, 'E');
  // An empty queue shows that none of the earlier keys ended the menu before the final e.
  EXPECT_TRUE(t.backend.keys.empty());
}

TEST(MainMenu, QuitQuestionIgnoresEscAndRedrawsAfterNo) {
  TestRun t;
  t.backend.type("q\x1B" "xn");
  t.backend.type("E");
  open_main_menu(t.run);
  EXPECT_EQ(t.run.handoff.answer_key, 'E');
  EXPECT_EQ(t.row(5), "\xBA" + spaces(60) + "\xBA" + spaces(18)) << "the menu was drawn afresh";

  // With only Q queued, the input runs out while the question stands, so row 5 still holds it.
  TestRun asked;
  asked.backend.type("Q");
  EXPECT_EQ(asked.status_of([&] { open_main_menu(asked.run); }), 255);
  EXPECT_EQ(asked.row(5).substr(0, 24), "\xBA Are You Sure? (Y/N) ^C");
  EXPECT_EQ(asked.cell(3, 5).attribute, 10);
}

TEST(MainMenu, EscAndConfirmedQuitShowTheExitScreen) {
  for (const char* keys : {"\x1B", "Qy"}) {
    TestRun t;
    t.backend.type(keys);
    EXPECT_EQ(t.status_of([&] { open_main_menu(t.run); }), 0) << keys;
    EXPECT_EQ(t.row(1), " \xC9" + repeated('\xCD', 56) + "\xBB" + spaces(21));
    EXPECT_EQ(t.row(2), " \xBA \xFE KAVORN v2.4                     Compiled: 12-11-1995 \xBA" + spaces(21));
    EXPECT_EQ(t.row(7), " \xC7" + repeated('\xC4', 56) + "\xB6" + spaces(21));
    EXPECT_EQ(t.row(8), " \xBAThanks for keeping your callers informed - see you soon!\xBA" + spaces(21));
    EXPECT_EQ(t.row(9), " \xC8" + repeated('\xCD', 56) + "\xBC" + spaces(21));
    EXPECT_EQ(t.cell(4, 2).attribute, 9);
    EXPECT_EQ(t.cell(2, 1).attribute, 15);
    EXPECT_EQ(t.console().screen.cursor_row, 16);
    EXPECT_EQ(t.console().screen.cursor_column, 1);
    EXPECT_TRUE(t.console().screen.cursor_shown);
  }
}

}  // namespace
