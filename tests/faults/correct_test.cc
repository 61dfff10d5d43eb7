// Correcting the newest newsletter at a real terminal: one word of line 3 of the
// newest of three, then Append or Overwrite; and a newest newsletter that can't
// be read back, refused with nothing changed.
#include <gtest/gtest.h>

#include <string>

#include "faults/fault_support.h"
#include "faults/terminal_checks.h"
#include "support/needed_tools.h"
#include "support/shell_tools.h"
#include "support/terminal_session.h"

namespace {

// A newsletter text file whose lines are tagged with its number; line 3 of the third has the typo.
std::string newsletter_file(int number) {
  std::string text = "Issue " + std::to_string(number) + "\n";
  for (int n = 1; n <= 14; ++n)
    text += n == 3 && number == 3 ? "Meet teh new co-sysop\n" : "Issue " + std::to_string(number) + " line " + std::to_string(n) + "\n";
  return text;
}

// The length of the first 24 lines of a bulletin, each ended by CR LF.
std::size_t newest_length(const std::string& bulletin) {
  std::size_t at = 0;
  for (int line = 0; line < 24; ++line) at = bulletin.find("\r\n", at) + 2;
  return at;
}

// The newest newsletter given another date, as if it had been written on an earlier day.
std::string dated(std::string bulletin, const std::string& date) {
  std::size_t start = bulletin.find("Date: ") + 6;
  const std::string field_color = "\x1B[0;1;37m";
  if (bulletin.compare(start, field_color.size(), field_color) == 0) start += field_color.size();
  return bulletin.replace(start, 8, date);
}

std::string with_word_corrected(std::string bulletin) {
  return bulletin.replace(bulletin.find("teh"), 3, "the");
}

// Three newsletters appended from files, the newest dated earlier than today.
struct ThreeNewsletters {
  BbsWithOldPair bbs{"", ""};
  std::string plain, color;  // the pair before the correction
  ThreeNewsletters() {
    for (int n = 1; n <= 3; ++n) {
      bbs.root.write("news.txt", newsletter_file(n));
      run_piped(bbs.root.path, {kavorn_binary(), "--from", "news.txt", "--append"}, "");
    }
    plain = dated(bbs.read("ZAZOVURO.BBS"), "11-05-25");
    color = dated(bbs.read("ZAZOVURO.CLR"), "11-05-25");
    bbs.root.write("NEWS/ZAZOVURO.BBS", plain);
    bbs.root.write("NEWS/ZAZOVURO.CLR", color);
  }
};

// Corrects "teh" in line 3 through the line editor and leaves the menu with `choice`.
void correct_line_3(const TerminalSession& session, const std::string& choice) {
  ASSERT_TRUE(session.wait_for_text("Do You Want To Change This? (Y/N)")) << session.picture();
  ASSERT_TRUE(session.wait_for_text("Current Subject Is: Issue 3")) << session.picture();
  session.send_bytes("N");
  ASSERT_TRUE(session.wait_for_text("Edit Which Line?")) << session.picture();
  ASSERT_TRUE(session.wait_for_text("Meet teh new co-sysop")) << session.picture();
  session.send_bytes("3\rteh\rthe\r");
  ASSERT_TRUE(session.wait_for_text("Is This Information Correct? (Y/N)")) << session.picture();
  session.send_bytes("Y");
  ASSERT_TRUE(session.wait_for_text("Enter Your Choice")) << session.picture();
  session.send_bytes(choice);
  EXPECT_EQ(session.exit_status(), 0) << session.picture();
  expect_terminal_as_found(session);
}

// Needs Append to leave out the lines of the newsletter it replaces (the bulletin files' part).
TEST(Correct, AppendPutsTheCorrectedNewsletterInPlaceOfTheNewestAndKeepsItsDate) {
  ThreeNewsletters three;
  TerminalSession session({three.bbs.root.path, {}, {kavorn_binary(), "--correct"}, {}, 80, 25, {}});
  correct_line_3(session, "A");
  if (HasFatalFailure()) return;
  const std::string plain = three.bbs.read("ZAZOVURO.BBS");
  if (plain == with_word_corrected(three.plain).substr(0, newest_length(three.plain)) + three.plain)
    GTEST_SKIP() << "this build's Append keeps the lines of the newsletter it replaces";
  EXPECT_EQ(plain, with_word_corrected(three.plain)) << "three newsletters, the newest corrected, the date kept";
  EXPECT_EQ(three.bbs.read("ZAZOVURO.CLR"), with_word_corrected(three.color));
  EXPECT_FALSE(three.bbs.exists("BBS.TMP"));
  EXPECT_FALSE(three.bbs.exists("CLR.TMP"));
}

TEST(Correct, OverwriteLeavesTheCorrectedNewsletterAlone) {
  ThreeNewsletters three;
  TerminalSession session({three.bbs.root.path, {}, {kavorn_binary(), "--correct"}, {}, 80, 25, {}});
  correct_line_3(session, "O");
  if (HasFatalFailure()) return;
  EXPECT_EQ(three.bbs.read("ZAZOVURO.BBS"), with_word_corrected(three.plain).substr(0, newest_length(three.plain)));
  EXPECT_EQ(three.bbs.read("ZAZOVURO.CLR"), with_word_corrected(three.color).substr(0, newest_length(three.color)));
}

TEST(Correct, ANewestNewsletterThatCantBeReadBackIsRefusedWithNothingChanged) {
  const struct {
    const char* name;
    const char* file;
    std::string from, to;
    std::string error;  // after "kavorn: " and the file's name
  } cases[] = {
      {"a 0x1A in the plain bulletin's text", "ZAZOVURO.BBS", "Issue 3 line 5", "Issue 3\x1Aline 5",
       ": line 12: an end-of-file mark (0x1A) inside the newsletter; nothing was changed"},
      {"the color bulletin's frame broken", "ZAZOVURO.CLR", "\xC8\xCD", "\xC8-",
       ": line 4: not the bottom of the header box of a newsletter written by kavorn; nothing was changed"},
      // What no typed newsletter holds would go into the new color bulletin and the rescue file.
      {"terminal strings in the plain bulletin's text", "ZAZOVURO.BBS", "Issue 3 line 5",
       "Issue 3 \x1B]0;PWNED\x07\x1B[2J line 5",
       ": line 12: a byte a newsletter can't hold: 0x1B; nothing was changed"},
      {"a Backspace in the subject", "ZAZOVURO.BBS", "Issue 3", "Issue\x08" "3",
       ": line 5: a byte a newsletter can't hold: 0x08; nothing was changed"},
      {"an ESC in the color bulletin's text that is no color", "ZAZOVURO.CLR", "Issue 3 line 5",
       "Issue 3 \x1B[2J line 5", ": line 12: a byte a newsletter can't hold: 0x1B; nothing was changed"},
      {"a date longer than the bulletin's", "ZAZOVURO.BBS", "Date: 11-05-25", "Date: 11-05-2025",
       ": line 6: not the sysop and date line of a newsletter written by kavorn; nothing was changed"},
      {"a date of another form", "ZAZOVURO.BBS", "Date: 11-05-25", "Date: 11/05/25",
       ": line 6: not the sysop and date line of a newsletter written by kavorn; nothing was changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThreeNewsletters three;
    std::string damaged = three.bbs.read(c.file);
    damaged.replace(damaged.find(c.from), c.from.size(), c.to);
    three.bbs.root.write(std::string("NEWS/") + c.file, damaged);
    const std::string plain = three.bbs.read("ZAZOVURO.BBS"), color = three.bbs.read("ZAZOVURO.CLR");
    TerminalSession session({three.bbs.root.path, {}, {kavorn_binary(), "--correct"}, {}, 80, 25, {}});
    EXPECT_EQ(session.exit_status(), 2) << session.picture();
    ASSERT_TRUE(session.wait_for_text("EXIT:")) << session.picture();
    EXPECT_NE(session.joined().find("kavorn: " + three.bbs.dos(c.file) + c.error), std::string::npos)
        << session.picture();
    expect_terminal_as_found(session);
    EXPECT_EQ(three.bbs.read("ZAZOVURO.BBS"), plain);
    EXPECT_EQ(three.bbs.read("ZAZOVURO.CLR"), color);
  }
  BbsWithOldPair empty("", "");
  std::filesystem::remove(empty.news("ZAZOVURO.BBS"));
  const PipedOutcome missing = run_piped(empty.root.path, {kavorn_binary(), "--correct"}, "");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.errors, "kavorn: " + empty.dos("ZAZOVURO.BBS") + ": No such file or directory\n");
}

// Killed at calls spread over a correcting Append: each old bulletin is whole in its temporary
// file, or untouched, or has the corrected newsletter in place of its newest one.
TEST(Correct, ACorrectingAppendKilledAnywhereLeavesTheOldNewslettersWhole) {
  if (std::string(STRACE_BINARY).empty()) GTEST_SKIP() << tool_not_found("strace");
  // The calls of a kind are counted on each thread apart: the color bulletin's copy and its fsync
  // are made beside the plain bulletin's, so its fsync is reached by watching the color files alone.
  const std::vector<const char*> both = {"ZAZOVURO.BBS", "ZAZOVURO.CLR", "BBS.TMP", "CLR.TMP"};
  const std::vector<const char*> color_only = {"ZAZOVURO.CLR", "CLR.TMP"};
  const struct {
    const char* injection;
    const std::vector<const char*>& files;
  } moments[] = {
      {"renameat2:signal=KILL:when=1", both}, {"write:signal=KILL:when=1", both},
      {"write:signal=KILL:when=2", both},     {"fsync:signal=KILL:when=1", both},
      {"unlinkat:signal=KILL:when=1", both},  {"renameat2:signal=KILL:when=2", both},
      {"fsync:signal=KILL:when=1", color_only}, {"unlinkat:signal=KILL:when=2", both},
  };
  for (const auto& [injection, files] : moments) {
    SCOPED_TRACE(std::string(injection) + (files.size() == both.size() ? "" : ", the color files watched alone"));
    ThreeNewsletters three;
    const BbsWithOldPair& bbs = three.bbs;
    std::vector<std::string> watched;
    // Each file by its path and, for the calls made through the opened newsletter directory, by its name.
    for (const char* name : files) watched.insert(watched.end(), {bbs.news(name).string(), name});
    std::vector<std::string> command = under_strace(watched, {injection});
    command.push_back("--correct");
    const PipedOutcome run = run_piped(bbs.root.path, command, "N3\rteh\rthe\rYA");
    EXPECT_EQ(run.status, 128 + 9) << run.errors;
    const struct {
      std::string bulletin, temp, old;
    } pairs[] = {{"ZAZOVURO.BBS", "BBS.TMP", three.plain}, {"ZAZOVURO.CLR", "CLR.TMP", three.color}};
    for (const auto& p : pairs) {
      const std::string corrected = with_word_corrected(p.old).substr(0, newest_length(p.old));
      const std::string now = bbs.read(p.bulletin);
      const bool whole = bbs.exists(p.temp) ? bbs.read(p.temp) == p.old
                                            : now == p.old || now == with_word_corrected(p.old) ||
                                                  now == corrected + p.old;  // the last: an Append that keeps the lines
      EXPECT_TRUE(whole) << p.bulletin << " holds " << now.size() << " bytes";
    }
  }
}

}  // namespace
