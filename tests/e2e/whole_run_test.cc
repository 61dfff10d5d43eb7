// Whole runs as a sysop does them at a real terminal: the subject, typing,
// the questions, a correction, the preview, and the bulletin pair on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bulletin/expected_bulletins.h"
#include "e2e/run_checks.h"
#include "e2e/tmux_harness.h"

namespace {

// The same two names are filled into the BulletinInput of the overwrite and append test, so a
// change here must be made there as well.
const std::vector<std::pair<std::string, std::string>> kIdentity = {{"KAVORN_SYSOP", "Marta Velis"},
                                                                     {"KAVORN_BBS", "The Night Owl"}};

// Gives the local date as month-day-year with two digits each. tm_mon counts from 0 and tm_year
// from 1900, so January 2031 has 0 and 131, which become 01 and 31.
std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
  return text;
}

// Binary mode keeps every CR and LF as it is on disk. A file that cannot be opened gives an empty
// string, which then fails the comparison with an expected bulletin.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Column and row count from 1. A column past the end of the captured row gives a default cell, but
// the row itself must exist.
CapturedCell cell_at(const TerminalSession& session, int column, int row) {
  const auto cells = session.colored_rows()[static_cast<std::size_t>(row - 1)];
  const auto index = static_cast<std::size_t>(column - 1);
  return index < cells.size() ? cells[index] : CapturedCell{};
}

// One session goes through the refused empty subject, typing, ESC, and a declined abort that
// returns to the unfinished line. No bulletin is made; a signal ends the run.
TEST(WholeRun, SubjectRejectedThenTypingTheQuestionsAndAResumedRun) {
  BbsDirectory site;
  TerminalSession session(kavorn_start({site.bbs.path, kIdentity, {}, "", false}));
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  session.press("Enter");
  ASSERT_TRUE(session.wait_for_text("ERROR")) << session.picture();
  EXPECT_EQ(session.rows()[16], " ■ ERROR ■");
  // In " ■ ERROR ■" column 4 is the E and column 2 the first square, so the two blink checks show
  // that the word blinks and the square does not.
  const CapturedCell error = cell_at(session, 4, 17);
  EXPECT_TRUE(error.blink) << "ERROR blinks";
  EXPECT_EQ(error.foreground, 95) << "in light magenta";
  EXPECT_FALSE(cell_at(session, 2, 17).blink);

  // After the pause the prompt is asked again on cleared rows.
  for (int tries = 0; tries < 120 && !session.rows()[16].empty(); ++tries) usleep(50'000);
  // The loop before this polls every 50 milliseconds for at most 120 tries, about 6 seconds, and
  // ends early when the row is empty.
  EXPECT_EQ(session.rows()[16], "") << "the error row is cleared after the pause";
  EXPECT_EQ(session.rows()[15], " ■ What Is Your Subject?");
  session.type("Spring Meeting");
  session.press("Enter");
  ASSERT_TRUE(session.wait_for_text("Insert Mode Line# 1")) << session.picture();
  session.type("Hello callers");
  session.press("Enter");
  session.type("The file areas are back");
  session.press("Enter");
  ASSERT_TRUE(session.wait_for_text("Insert Mode Line# 3")) << session.picture();
  std::vector<std::string> rows = session.rows();
  // Char# is the position of the next character, so an empty line shows 1 and the three letters
  // typed below bring it to 4.
  EXPECT_EQ(rows[0], "KAVORN - v2.4  (ESC = Quit)                      Char# 1   Insert Mode Line# 3");
  EXPECT_EQ(rows[3], " 1┌Hello callers");
  EXPECT_EQ(rows[4], " 2├The file areas are back");
  EXPECT_EQ(rows[5], " 3├");
  EXPECT_EQ(cell_at(session, 4, 4).foreground, 96) << "finished lines in light cyan";
  EXPECT_EQ(cell_at(session, 1, 4).foreground, 90) << "line labels in dark gray";
  session.type("onl");
  // The blank after the number matters in these waits: without it "Char# 4" would also match 40
  // and above.
  ASSERT_TRUE(session.wait_for_text("Char# 4 ")) << session.picture();
  // The line being typed is on row 22 and moves up beside its label when it is finished.
  EXPECT_EQ(session.rows()[21], "onl");

  // ESC finishes line 3; A then N goes back to typing on it.
  session.press("Escape");
  ASSERT_TRUE(session.wait_for_text("Is This Information Correct? (Y/N/A)")) << session.picture();
  // The question is 36 characters long, and whatever else the row holds is left out of the
  // comparison.
  EXPECT_EQ(session.rows()[20].substr(0, 36), "Is This Information Correct? (Y/N/A)");
  EXPECT_EQ(cell_at(session, 1, 21).foreground, 91);
  session.type("a");
  ASSERT_TRUE(session.wait_for_text("Is Are You Sure You Want To Abort? (Y/N)")) << session.picture();
  session.type("n");
  ASSERT_TRUE(session.wait_for_text("Char# 1 ")) << session.picture();
  rows = session.rows();
  EXPECT_EQ(rows[20], std::string(79, ' ') + "X") << "the question is cleared, the frame drawn again";
  EXPECT_EQ(rows[0], "KAVORN - v2.4  (ESC = Quit)                      Char# 1   Insert Mode Line# 3");
  // The new letters must join the stored "onl" to make "online". If the line had been started
  // afresh, the label would be followed by "ine".
  session.type("ine");
  session.press("Enter");
  ASSERT_TRUE(session.wait_for_text(" 3├online")) << "typing goes on at the end of line 3\n" << session.picture();
  EXPECT_EQ(session.rows()[0], "KAVORN - v2.4  (ESC = Quit)                      Char# 1   Insert Mode Line# 4");
  // The program is still in the editor, so it is stopped from outside, and the terminal must be
  // handed back from there too.
  session.signal_program(SIGTERM);
  EXPECT_EQ(session.exit_status(), 255);
  expect_modes_restored(session);
}

// The first ESC ends the typing and the second one answers the question. The second counts as a
// wish to leave: status 0, the message, and no newsletter file.
TEST(WholeRun, EscAtTheQuestionEndsInTheShutdownMessage) {
  BbsDirectory site;
  TerminalSession session(kavorn_start({site.bbs.path, kIdentity, {}, "", false}));
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  session.type("Quick note");
  session.press("Enter");
  ASSERT_TRUE(session.wait_for_text("Insert Mode Line# 1")) << session.picture();
  session.type("one line");
  session.press("Enter");
  session.press("Escape");
  // Waiting here makes sure that the second ESC is read by the question and not by the editor.
  ASSERT_TRUE(session.wait_for_text("Is This Information Correct?")) << session.picture();
  session.press("Escape");
  EXPECT_EQ(session.exit_status(), 0);
  const std::vector<std::string> rows = session.rows();
  EXPECT_EQ(rows[2], "■ Marta Velis Here Is A KAVORN Message To You:");
  EXPECT_EQ(rows[4], "■ You Seem Confused, Do You Want To Abort Or What?  I Don't Know!");
  EXPECT_EQ(rows[5], "■ So, I'm Shuting Down... Guess You Really Wanted To Quit!");
  expect_exit_line(session, 7, 0);
  expect_modes_restored(session);
  EXPECT_FALSE(std::filesystem::exists(site.bbs.path / "NEWS" / "ZAZOVURO.BBS"));
}

// Types a newsletter of two lines and twelve empty ones; the correctness question follows.
void type_newsletter(const TerminalSession& session, const std::string& subject, const std::vector<std::string>& lines) {
  // A failed ASSERT in this helper returns from the helper alone, and the calling test carries on.
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  session.type(subject);
  session.press("Enter");
  ASSERT_TRUE(session.wait_for_text("Insert Mode Line# 1")) << session.picture();
  // Enter is pressed 14 times whatever the size of `lines`, since the question comes up by itself
  // after the last line. With two lines given, passes 3 to 14 send a bare Enter.
  for (std::size_t i = 0; i < 14; ++i) {
    if (i < lines.size()) session.type(lines[i]);
    session.press("Enter");
  }
  ASSERT_TRUE(session.wait_for_text("Is This Information Correct? (Y/N/A)")) << session.picture();
}

// Two runs share one directory. The first corrects a line, previews and writes the pair with O;
// the second adds a newsletter with A. Both results are compared byte for byte with the expected
// bulletins.
TEST(WholeRun, CorrectPreviewOverwriteThenAppend) {
  BbsDirectory site;
  const std::filesystem::path news = site.bbs.path / "NEWS";
  // This is the newsletter as it should end up, so lines[1] already has "all of you", while the
  // run below types "everyone" and corrects it.
  BulletinInput first;
  first.bbs_name = "The Night Owl";
  first.sysop_name = "Marta Velis";
  first.subject = "Spring Meeting";
  first.date = today();
  first.lines[0] = "The file areas are back online.";
  first.lines[1] = "Thanks to all of you who uploaded this month.";
  {
    // The inner block ends this session before the files are read and the next run starts, while
    // `site` keeps the directory for both.
    TerminalSession session(kavorn_start({site.bbs.path, kIdentity, {}, "", false}));
    type_newsletter(session, first.subject, {first.lines[0], "Thanks to everyone who uploaded this month."});
    session.type("n");  // the line and subject editor
    // The editor asks about the subject first. The n keeps it and leads on to the choice of a
    // line.
    ASSERT_TRUE(session.wait_for_text("Do You Want To Change This? (Y/N)")) << session.picture();
    session.type("n");
    ASSERT_TRUE(session.wait_for_text("Edit Which Line? (1-14)")) << session.picture();
    session.type("2");
    session.press("Enter");
    ASSERT_TRUE(session.wait_for_text("Replace What:")) << session.picture();
    session.type("everyone");
    session.press("Enter");
    ASSERT_TRUE(session.wait_for_text("With What:")) << session.picture();
    session.type("all of you");
    session.press("Enter");
    // The editor's question offers no A, and the closing bracket after N keeps this wait from
    // matching the earlier (Y/N/A).
    ASSERT_TRUE(session.wait_for_text("Is This Information Correct? (Y/N)")) << session.picture();
    EXPECT_EQ(session.rows()[4], " 2├Thanks to all of you who uploaded this month.");
    session.type("y");
    ASSERT_TRUE(session.wait_for_text("Preparing To Create Your Bulletins")) << session.picture();
    session.type("v");
    ASSERT_TRUE(session.wait_for_text("[ Press Any Key To Return ]")) << session.picture();
    const std::vector<std::string> rows = session.rows();
    EXPECT_EQ(rows[3], "  Current Topic:  Spring Meeting");
    EXPECT_EQ(rows[4], "  From The Sysop: Marta Velis                           Date Entered: " + today());
    EXPECT_EQ(rows[7], "  Thanks to all of you who uploaded this month.");
    struct Color {
      int column, row, foreground;
      const char* what;
    };
    // These are single cells of the preview, one for each colored part, with columns and rows
    // counted from 1 and SGR foreground codes.
    const Color colors[] = {
        {3, 1, 96, "frame, light cyan"}, {19, 2, 93, "BBS NEWS FROM:, yellow"}, {35, 2, 94, "BBS name, light blue"},
        {8, 2, 95, "ornament, light magenta"}, {3, 4, 92, "Current Topic:, light green"},
        {19, 4, 97, "subject, white"}, {3, 5, 91, "From The Sysop:, light red"}, {3, 6, 93, "divider, yellow"},
        {3, 7, 97, "text, white"}, {3, 22, 90, "footer, dark gray"}, {28, 24, 37, "prompt, light gray"},
    };
    const auto cells = session.colored_rows();
    for (const Color& c : colors)
      EXPECT_EQ(cells[static_cast<std::size_t>(c.row - 1)][static_cast<std::size_t>(c.column - 1)].foreground,
                c.foreground)
          << c.what;
    // A terminal sends End as several bytes starting with ESC. If the preview took just the first,
    // the rest would reach the menu as choices ahead of the o.
    session.press("End");  // an extended key is consumed whole
    ASSERT_TRUE(session.wait_for_text("Preparing To Create Your Bulletins")) << session.picture();
    session.type("o");
    EXPECT_EQ(session.exit_status(), 0);
    EXPECT_EQ(session.rows()[1], " ║ ■ KAVORN v2.4                     Compiled: 12-11-1995 ║");
    expect_exit_line(session, 16, 0);
    expect_modes_restored(session);
  }
  EXPECT_EQ(contents(news / "ZAZOVURO.BBS"), expected_plain(first));
  EXPECT_EQ(contents(news / "ZAZOVURO.CLR"), expected_color(first));

  // The copy keeps the names and the date. The lines are emptied before the new one is set, or the
  // first newsletter's second line would remain in the expected text.
  BulletinInput second = first;
  second.subject = "Summer Plans";
  second.lines = {};
  second.lines[0] = "The picnic is on the 14th.";
  {
    TerminalSession session(kavorn_start({site.bbs.path, kIdentity, {}, "", false}));
    type_newsletter(session, second.subject, {second.lines[0]});
    session.type("y");
    ASSERT_TRUE(session.wait_for_text("Preparing To Create Your Bulletins")) << session.picture();
    session.type("a");
    EXPECT_EQ(session.exit_status(), 0);
    expect_exit_line(session, 16, 0);
  }
  // Append puts the new newsletter in front of the old one, so the second run's text comes first
  // in both files.
  EXPECT_EQ(contents(news / "ZAZOVURO.BBS"), expected_plain(second) + expected_plain(first));
  EXPECT_EQ(contents(news / "ZAZOVURO.CLR"), expected_color(second) + expected_color(first));
  // The temporary files must be gone after a successful Append, because a BBS.TMP left behind
  // stops the next one with runtime error 005.
  EXPECT_FALSE(std::filesystem::exists(news / "BBS.TMP"));
  EXPECT_FALSE(std::filesystem::exists(news / "CLR.TMP"));
}

}  // namespace
