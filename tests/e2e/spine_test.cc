// The program's main road as a person at a real terminal sees it: the title
// screen, the help screen, the early messages in the shell's flow, Ctrl-Break,
// and the terminal handed back as it was found.
#include <signal.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_checks.h"
#include "e2e/tmux_harness.h"

namespace {

TEST(Spine, TheTitleScreenShowsTheIdentityAndTheNewsletterPath) {
  BbsDirectory site;
  TerminalSession session(kavorn_start({site.bbs.path, {{"KAVORN_SYSOP", "Jane Sysop"}, {"KAVORN_BBS", "Café BBS"}}, {}, "", false}));
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  // Each row is 79 columns: a blank, a frame character, 76 columns and a frame character. The
  // credit row fills its 76 exactly, 45 for the sentence, 19 blanks and 12 for the version, which
  // therefore starts at column 67.
  const std::vector<std::string> expected = {
      " ╔" + repeated("═", 76) + "╗",
      framed(" The Quorvane Newsletter Maker Program"),
      " ╟" + repeated("─", 76) + "╢",
      framed(" Sysop: Jane Sysop"),
      framed(""),
      framed(" BBS Name: Café BBS"),
      framed(""),
      framed(" Newsletter Path: NEWS\\ZAZOVURO"),
      framed(""),
      " ╟" + repeated("─", 76) + "╢",
      framed(" For the sysops who still keep the lights on." + std::string(19, ' ') + "KAVORN v2.4 "),
      " ╚" + repeated("═", 76) + "╝",
  };
  const std::vector<std::string> rows = session.rows();
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << "row " << i + 1;

  // Columns and rows count from 1 as on the screen, and foreground is the SGR code, where 90 to 97
  // are the bright colors.
  struct Color {
    int column, row, foreground;
    const char* what;
  };
  const Color colors[] = {
      {2, 1, 97, "frame, white"},          {2, 7, 97, "frame"},          {79, 12, 97, "frame"},
      {4, 2, 94, "title, light blue"},     {4, 4, 93, "Sysop, yellow"},  {11, 4, 93, "sysop name"},
      {4, 6, 91, "BBS Name, light red"},   {4, 8, 96, "path, light cyan"},
      {4, 11, 95, "credit, light magenta"}, {67, 11, 94, "version, light blue"},
  };
  const auto cells = session.colored_rows();
  for (const Color& c : colors) {
    const CapturedCell& cell = cells[static_cast<std::size_t>(c.row - 1)][static_cast<std::size_t>(c.column - 1)];
    EXPECT_EQ(cell.foreground, c.foreground) << c.what;
    // Code 40 is black itself, while 49 would be the terminal's default background, which may be
    // another color.
    EXPECT_EQ(cell.background, 40) << c.what << ": black, sent explicitly";
  }
  // The program is still waiting at the prompt, so a signal ends it, with the same status as
  // Ctrl-Break.
  session.signal_program(SIGTERM);
  EXPECT_EQ(session.exit_status(), 255);
}

TEST(Spine, AnInterruptSignalIsCtrlBreak) {
  BbsDirectory site;
  TerminalSession session(kavorn_start({site.bbs.path, {}, {}, "", false}));
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  session.type("Sub");
  // The signal does not travel with the keys and could overtake them, so "Sub" must be on the
  // screen before it is sent.
  ASSERT_TRUE(session.wait_for_text("Subject? Sub")) << session.picture();
  session.signal_program(SIGINT);
  EXPECT_EQ(session.exit_status(), 255);
  ASSERT_TRUE(session.wait_for_text("EXIT:")) << session.picture();
  const std::vector<std::string> rows = session.rows();
  // The ^C stands right after the typed text on row 16, and the shell's line follows on row 17
  // with no blank row between.
  EXPECT_EQ(rows[15], " ■ What Is Your Subject? Sub^C") << session.picture();
  expect_exit_line(session, 17, 255);
  expect_modes_restored(session);
}

// The program must restore the terminal and still die of the signal. A shell reports that as 128
// plus the signal number, 139 where SIGSEGV is 11, so a cleanup that ended in an ordinary exit
// would fail here.
TEST(Spine, ACrashStillHandsTheTerminalBack) {
  BbsDirectory site;
  TerminalSession session(kavorn_start({site.bbs.path, {}, {}, "", false}));
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  session.signal_program(SIGSEGV);
  EXPECT_EQ(session.exit_status(), 128 + SIGSEGV) << "the crash keeps its own ending";
  expect_modes_restored(session);
}

// The directory is empty and a second parameter is given, so /h has to be acted on before the node
// file is looked for and before the parameters are counted.
TEST(Spine, HelpShowsTheHelpScreenAndEnds) {
  ScratchDirectory empty;
  TerminalSession session(kavorn_start({empty.path, {}, {"/h", "extra"}, "", false}));
  EXPECT_EQ(session.exit_status(), 0);
  expect_exit_line(session, 17, 0);
  const std::vector<std::string> rows = session.rows();
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], " Online Help - The Quorvane Newsletter Maker v2.4");
  EXPECT_EQ(rows[2], repeated("─", 79));
  EXPECT_EQ(rows[3], " At The Subject Area, Enter Your Newsletter Subject.  This Can Be Anything You");
  EXPECT_EQ(rows[13], " Enclosed DOC Files.");
  // The indexes count from 0: cells[1][1] is the first letter of the title on row 2, after the
  // leading blank, and cells[2][0] is the start of the rule.
  const auto cells = session.colored_rows();
  EXPECT_EQ(cells[1][1].foreground, 93);
  EXPECT_EQ(cells[1][1].background, 44) << "blue ground";
  EXPECT_EQ(cells[2][0].foreground, 96);
  EXPECT_EQ(cells[3][1].foreground, 97);
  EXPECT_EQ(cells[3][1].background, 44);
  expect_modes_restored(session);
}

// The shell's own line must survive on row 1, so the program may not clear the screen for this
// message. The directory has no node file either, which shows that the parameters are checked
// first.
TEST(Spine, TwoParametersAreAParameterErrorBelowTheShellsOutput) {
  ScratchDirectory empty;
  TerminalSession session(kavorn_start({empty.path, {}, {"ONE", "TWO"}, "$ kavorn ONE TWO", false}));
  EXPECT_EQ(session.exit_status(), 0);
  expect_exit_line(session, 3, 0);
  const std::vector<std::string> rows = session.rows();
  EXPECT_EQ(rows[0], "$ kavorn ONE TWO");
  EXPECT_EQ(rows[1], "  ■ Paramater Error, Halting The Program!");
  const auto cells = session.colored_rows();
  // Index 2 is column 3, the square in front of the message.
  EXPECT_EQ(cells[1][2].foreground, 95) << "light magenta";
  expect_modes_restored(session);
}

// Without parameters the same empty directory gets as far as the node file check. The message goes
// below the shell's line, and the status is 0 although nothing was made.
TEST(Spine, AMissingNodeFileIsReportedBelowTheShellsOutput) {
  ScratchDirectory empty;
  TerminalSession session(kavorn_start({empty.path, {}, {}, "$ kavorn", false}));
  EXPECT_EQ(session.exit_status(), 0);
  expect_exit_line(session, 3, 0);
  const std::vector<std::string> rows = session.rows();
  EXPECT_EQ(rows[0], "$ kavorn");
  EXPECT_EQ(rows[1], "  ■ Sorry... SFNODE.DAT Was Not Found");
  expect_modes_restored(session);
}

// Standard input is /dev/null here, so the first read finds the end at once. That must end the run
// as the interrupt signal does, with ^C at the prompt and status 255, instead of waiting for a key
// that cannot come.
TEST(Spine, TheEndOfPipedKeysIsCtrlBreak) {
  BbsDirectory site;
  TerminalSession session(kavorn_start({site.bbs.path, {}, {}, "", true}));
  EXPECT_EQ(session.exit_status(), 255);
  ASSERT_TRUE(session.wait_for_text("EXIT:")) << session.picture();
  EXPECT_EQ(session.rows()[15], " ■ What Is Your Subject? ^C") << session.picture();
  expect_exit_line(session, 17, 255);
  expect_modes_restored(session);
}

}  // namespace
