// Pasting into the real program at a real terminal: the pasted text is typed as
// text (a line break is Enter, ANSI codes leave nothing, glyphs stay
// characters), a paste answers no question, and Ctrl-Z never reaches the bulletin.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/run_checks.h"
#include "e2e/tmux_harness.h"

namespace {

std::string pasted(const std::string& text) { return "\x1b[200~" + text + "\x1b[201~"; }

TEST(Paste, PastedTextIsTypedAndAnswersNoQuestion) {
  BbsDirectory site;
  TerminalSession session(kavorn_start({site.bbs.path, {{"KAVORN_SYSOP", "Mara"}, {"KAVORN_BBS", "Lantern"}}, {}, "", false}));
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  session.send_bytes(pasted("Spring ☺ News\r\n"));
  ASSERT_TRUE(session.wait_for_text("Insert Mode Line# 1")) << "the pasted line break is Enter\n" << session.picture();

  session.send_bytes("ab\x1a" "cd");
  ASSERT_TRUE(session.wait_for_text("Char# 5 ")) << "Ctrl-Z is not counted\n" << session.picture();
  EXPECT_EQ(session.rows()[21], "abcd");
  session.send_bytes(pasted("\x1b[1;31mred\x1b[0m art\r\nsee ← here\r\n"));
  ASSERT_TRUE(session.wait_for_text(" 2├see  here")) << session.picture();
  std::vector<std::string> rows = session.rows();
  EXPECT_EQ(rows[3], " 1┌abcdred art");
  EXPECT_EQ(rows[0], "KAVORN - v2.4  (ESC = Quit)                      Char# 1   Insert Mode Line# 3");
  session.send_bytes(std::string(12, '\r'));
  ASSERT_TRUE(session.wait_for_text("Is This Information Correct? (Y/N/A)")) << session.picture();

  // N pasted would open the editor, Q pasted at the menu its quit question: neither does.
  session.send_bytes(pasted("n"));
  session.type("y");
  ASSERT_TRUE(session.wait_for_text("Preparing To Create Your Bulletins")) << session.picture();
  session.send_bytes(pasted("q"));
  session.type("o");
  EXPECT_EQ(session.exit_status(), 0) << session.picture();
  expect_modes_restored(session);

  std::ifstream in(site.bbs.path / "NEWS" / "ZAZOVURO.BBS", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string bulletin = bytes.str();
  for (const char* text : {"Spring \x01 News", "  abcdred art\r\n", "  see  here\r\n"})
    EXPECT_NE(bulletin.find(text), std::string::npos) << text;
  EXPECT_EQ(bulletin.find('\x1a'), std::string::npos);
  EXPECT_EQ(bulletin.find('\x1b'), std::string::npos);
}

}  // namespace
