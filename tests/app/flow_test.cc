// Whole runs through the screens: typing, the menu, the preview, the line and
// subject editor, and the bulletin pair on disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/startup.h"
#include "bulletin/color_bulletin.h"
#include "bulletin/plain_bulletin.h"
#include "support/test_run.h"

namespace {

// A BBS in a fresh directory whose bulletins go to NEWS/.
struct FlowTest : ::testing::Test {
  TempDir dir;
  TestRun t;
  ScopedSetting sysop{"KAVORN_SYSOP", "Mara"};
  ScopedSetting bbs{"KAVORN_BBS", "Lantern"};
  void SetUp() override { make_bbs_with_news(dir); }
  int start() { return run_program(t.run); }
  std::string news(std::string_view name) const { return read_file(dir.file("NEWS/" + std::string(name))); }
  bool news_has(std::string_view name) const { return std::filesystem::exists(dir.path / "NEWS" / name); }
  // The subject, two lines, and twelve empty ones: the correctness question is next.
  void type_newsletter() {
    t.backend.type("Meeting\r");
    t.backend.type("First line\rSecond line\r");
    t.backend.type(std::string(12, '\r'));
  }
  // What the menu's screen shows on row 2.
  bool on_menu() const { return t.row(2).find("Preparing To Create Your Bulletins") != std::string::npos; }
};

TEST_F(FlowTest, TypedNewsletterOverwrittenAsBulletinPair) {
  type_newsletter();
  t.backend.type("YO");
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(t.run.newsletter.lines[0].view(), "First line");
  EXPECT_EQ(news("ZAZOVURO.BBS"), plain_bulletin_text(t.run.setup, t.run.newsletter));
  EXPECT_EQ(news("ZAZOVURO.CLR"), color_bulletin_text(t.run.setup, t.run.newsletter));
  EXPECT_EQ(news("ZAZOVURO.BBS").size(), 674u + 10 + 11);
  EXPECT_EQ(t.row(2).substr(0, 16), " \xBA \xFE KAVORN v2.4") << "the exit screen ends the run";
  EXPECT_EQ(t.console().screen.cursor_row, 16);
}

TEST_F(FlowTest, PreviewTwiceThenEditLeadsBackToTheFirstOpener) {
  type_newsletter();
  t.backend.type("YVx");
  t.backend.type("v");
  t.backend.press_extended(79);  // End at the preview is consumed whole
  t.backend.type("E");
  EXPECT_EQ(start(), 255);
  EXPECT_EQ(t.run.handoff.answer_key, 'E');
  EXPECT_EQ(t.trimmed_row(1), "KAVORNv2.4 - Subject Edit Mode") << "Edit from the line-entry editor's menu opens the line and subject editor";
}

TEST_F(FlowTest, QuitDeclinedThenOverwrite) {
  type_newsletter();
  t.backend.type("YQnO");
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(news_has("ZAZOVURO.BBS"));
  EXPECT_FALSE(news_has("BBS.TMP"));
}

TEST_F(FlowTest, EscOnLineOneThenEditKeepsWhatWasTyped) {
  t.backend.type("Meeting\rhalf a li");
  t.backend.press(27);
  EXPECT_EQ(t.backend.keys.size(), 18u);
  t.backend.type("E");
  EXPECT_EQ(start(), 255);
  EXPECT_EQ(t.run.newsletter.lines[0].view(), "half a li");
  EXPECT_EQ(t.trimmed_row(1), "KAVORNv2.4 - Subject Edit Mode");
}

TEST_F(FlowTest, AbortYesOpensTheSameMenuAndEditLeadsToTheLineEditor) {
  type_newsletter();
  t.backend.type("AYE");
  EXPECT_EQ(start(), 255);
  EXPECT_EQ(t.trimmed_row(1), "KAVORNv2.4 - Subject Edit Mode");
}

TEST_F(FlowTest, AbortEscShowsTheExitScreen) {
  type_newsletter();
  t.backend.type("A\x1B");
  EXPECT_EQ(start(), 0);
  EXPECT_FALSE(news_has("ZAZOVURO.BBS"));
  EXPECT_EQ(t.console().screen.cursor_row, 16);
}

TEST_F(FlowTest, EscAtTheCorrectnessQuestionShowsTheShutdownMessage) {
  type_newsletter();
  t.backend.type("\x1B");
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(t.trimmed_row(3), "\xFE Mara Here Is A KAVORN Message To You:");
  EXPECT_EQ(t.trimmed_row(5), "\xFE You Seem Confused, Do You Want To Abort Or What?  I Don't Know!");
  EXPECT_EQ(t.trimmed_row(6), "\xFE So, I'm Shuting Down... Guess You Really Wanted To Quit!");
  EXPECT_EQ(t.cell(1, 3).attribute, 9);
  EXPECT_EQ(t.cell(1, 5).attribute, 14);
  EXPECT_FALSE(news_has("ZAZOVURO.BBS"));
}

TEST_F(FlowTest, OnceInTheLineEditorNoKeyBringsBackTypingOrTheShutdownMessage) {
  type_newsletter();
  // N: the line and subject editor; then every way through it and the menu, ESC everywhere, Edit back.
  t.backend.type("N");
  t.backend.type("\x1B" "E");   // subject question ESC -> menu -> Edit -> line screen
  t.backend.type("0\r" "N");    // quit question N -> editor again
  t.backend.type("N" "0\r" "\x1B" "E");  // quit ESC -> menu -> Edit -> editor again
  t.backend.type("N" "1\rFirst\rOnly\r" "\x1B" "E");  // replacement, correctness ESC -> menu -> Edit
  for (int i = 0; i < 3; ++i) t.backend.type("N" "99\r");  // out of range: the editor starts again
  t.backend.type("N" "0\r" "Y" "A");  // quit -> menu -> Append
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(t.run.newsletter.lines[0].view(), "Only line");
  EXPECT_EQ(news("ZAZOVURO.BBS"), plain_bulletin_text(t.run.setup, t.run.newsletter));
}

TEST_F(FlowTest, AppendPutsTheNewNewsletterOnTop) {
  type_newsletter();
  t.backend.type("YO");
  ASSERT_EQ(start(), 0);
  const std::string first_plain = news("ZAZOVURO.BBS");
  const std::string first_color = news("ZAZOVURO.CLR");

  TestRun second;
  second.backend.type("Second issue\rNew news\r" + std::string(13, '\r') + "YA");
  ASSERT_EQ(run_program(second.run), 0);
  EXPECT_EQ(news("ZAZOVURO.BBS"), plain_bulletin_text(second.run.setup, second.run.newsletter) + first_plain);
  EXPECT_EQ(news("ZAZOVURO.CLR"), color_bulletin_text(second.run.setup, second.run.newsletter) + first_color);
  EXPECT_FALSE(news_has("BBS.TMP"));
  EXPECT_FALSE(news_has("CLR.TMP"));
}

}  // namespace
