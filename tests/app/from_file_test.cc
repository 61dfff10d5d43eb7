// A newsletter written from a file: for each kind of content, the pair the
// bulletin writers make of it after the menu's padding, as the O of the menu
// writes it; and the one version the screens and --version show.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/startup.h"
#include "core/version.h"
#include "bulletin/bulletin_fields.h"
#include "bulletin/color_bulletin.h"
#include "bulletin/newsletter_reader.h"
#include "bulletin/plain_bulletin.h"
#include "app/fixed_screens.h"
#include "settings/color_scheme.h"
#include "settings/date_stamp.h"
#include "support/test_run.h"

namespace {

struct FromFileRun : ::testing::Test {
  TempDir dir;
  ScopedSetting sysop{"KAVORN_SYSOP", "Mara Quill"};
  ScopedSetting bbs{"KAVORN_BBS", "The Lantern Room"};
  void SetUp() override { make_bbs_with_news(dir); }
};

TEST_F(FromFileRun, EachKindOfContentGivesThePairTheMenuWouldWrite) {
  std::string fifteen = "Fifteen lines\n";
  for (int n = 1; n <= 14; ++n) fifteen += "line " + std::to_string(n) + "\n";
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"three lines", "Short one\nfirst\nsecond\n"},
      {"fifteen lines", fifteen},
      {"a 30-character subject", std::string(30, 'S') + "\nx\n"},
      {"a 78-character line", "Wide\n" + std::string(78, 'w') + "\n"},
      {"code page 437 glyphs and the typed control bytes", std::string("Glyphs ☺\n╔═╗ ░▒▓ ½ é\n•◙") + '\0' + " end  \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Newsletter newsletter;
    ASSERT_FALSE(read_newsletter_file(c.file, newsletter));
    ASSERT_EQ(run_screenless(newsletter, {}, false), 0);
    // What the menu's O writes: the same newsletter, the fields padded, today's date, the scheme.
    TestRun menu;
    menu.run.newsletter = newsletter;
    menu.run.setup.identity = {BoundedText<30>("Mara Quill"), BoundedText<30>("The Lantern Room")};
    build_date_stamp(menu.run.setup, '-');
    load_color_scheme(menu.run.console, menu.run.setup.colors, menu.run.ending);
    pad_bulletin_fields(menu.run.setup.identity, menu.run.newsletter);
    EXPECT_EQ(read_file(dir.file("NEWS/ZAZOVURO.BBS")), plain_bulletin_text(menu.run.setup, menu.run.newsletter));
    EXPECT_EQ(read_file(dir.file("NEWS/ZAZOVURO.CLR")), color_bulletin_text(menu.run.setup, menu.run.newsletter));
  }
}

TEST(Version, TheTitleScreenShowsTheVersionThatVersionTells) {
  TestRun t;
  show_title_screen(t.run.console, t.run.setup);
  EXPECT_EQ(t.row(11).substr(66, 12), "KAVORN v" + std::string(kProgramVersion) + " ");
}

}  // namespace
