// kavorn --show as a sysop runs it, on a pair of three newsletters written by the program: on a pipe
// the plain bulletin as UTF-8 text, on a terminal the color bulletin in its colors, each newsletter
// on the lines after the one before; a missing bulletin or node file is status 1, naming it.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "faults/terminal_checks.h"
#include "support/shell_tools.h"
#include "support/terminal_session.h"

namespace {

// A pair of three newsletters, newest first, appended one after the other as cron would.
void write_three(const BbsWithOldPair& bbs) {
  for (const char* subject : {"First week", "Second week", "Third week"}) {
    bbs.root.write("news.txt", std::string(subject) + "\nThe line of the " + subject + "\nAnother line\n");
    const PipedOutcome run = run_piped(bbs.root.path, {kavorn_binary(), "--from", "news.txt", "--append"}, "",
                                       {{"KAVORN_BBS", "The Lantern Room"}, {"KAVORN_SYSOP", "Mara Quill"}});
    ASSERT_EQ(run.status, 0) << run.errors;
  }
}

// The plain bulletin as a caller reads it: without the lines that hold only the opening bytes or the
// closing byte, LF line ends, in UTF-8 (iconv's code page 437, the same for the frame and ASCII).
std::string plain_as_read(const BbsWithOldPair& bbs) {
  const std::string plain = bbs.read("ZAZOVURO.BBS");
  std::string kept;
  for (std::size_t at = 0; at < plain.size();) {
    const std::size_t end = plain.find("\r\n", at);
    const std::string line = plain.substr(at, end - at);
    if (line != "\x0C\x02\x03" && line != "\x10") kept += line + "\n";
    at = end + 2;
  }
  bbs.root.write("kept.txt", kept);
  const std::string converted = (bbs.root.path / "converted.txt").string();
  const std::string command =
      "iconv -f CP437 -t UTF-8 '" + (bbs.root.path / "kept.txt").string() + "' > '" + converted + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return file_contents(converted);
}

TEST(Show, OnAPipeThePlainBulletinAsUtf8Text) {
  BbsWithOldPair bbs("", "");
  write_three(bbs);
  if (HasFatalFailure()) return;
  const PipedOutcome shown = run_piped(bbs.root.path, {kavorn_binary(), "--show"}, "");
  EXPECT_EQ(shown.status, 0) << shown.errors;
  EXPECT_EQ(shown.errors, "");
  EXPECT_EQ(shown.output, plain_as_read(bbs));
  const std::size_t third = shown.output.find("Third week"), second = shown.output.find("Second week"),
                    first = shown.output.find("First week");
  EXPECT_TRUE(third < second && second < first && first != std::string::npos) << "newest first";
  EXPECT_EQ(shown.output.find_first_of(std::string("\x1B\r\x0C\x10", 4)), std::string::npos);
}

// A bulletin of years of newsletters is read a block at a time: showing 48 MB takes no more memory
// than showing one newsletter (compared with that, so that a sanitizer's own memory counts in both).
long peak_of_children_kb() {
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  return children.ru_maxrss;
}

TEST(Show, ALargeBulletinIsShownInLittleMemory) {
  BbsWithOldPair bbs("", "");
  const std::string piece = old_newsletters(1u << 20, "plain");
  bbs.root.write("NEWS/SMALL.BBS", piece.substr(0, piece.find("\r\n", 1000) + 2));
  const PipedOutcome small = run_piped(bbs.root.path, {kavorn_binary(), "--show", "SMALL"}, "");
  ASSERT_EQ(small.status, 0) << small.errors;
  const long small_peak = peak_of_children_kb();
  // Written a piece at a time, so that the test itself is small when it starts the program (a child's
  // peak counts the parent's pages it began with).
  constexpr int kPieces = 48;
  {
    std::ofstream out(bbs.news("ZAZOVURO.BBS"), std::ios::binary);
    for (int i = 0; i < kPieces; ++i) out << piece;
  }
  const PipedOutcome shown = run_piped(bbs.root.path, {kavorn_binary(), "--show"}, "");
  const long large_peak = peak_of_children_kb();
  EXPECT_EQ(shown.status, 0) << shown.errors;
  EXPECT_EQ(std::count(shown.output.begin(), shown.output.end(), '\n'),
            kPieces * std::count(piece.begin(), piece.end(), '\n'));
  EXPECT_LT(large_peak - small_peak, 4 * 1024) << "KB more than for one newsletter: " << small_peak << " and "
                                               << large_peak;
}

TEST(Show, WhatIsMissingIsNamedWithStatus1) {
  BbsWithOldPair bbs("", "");
  ScratchDirectory elsewhere;
  struct Case {
    const char* what;
    std::filesystem::path directory;
    std::vector<std::string> arguments;
    int status;
    std::string errors;
  };
  const Case cases[] = {
      {"no bulletin of that name", bbs.root.path, {"--show", "NOSUCH"}, 1,
       "kavorn: " + bbs.dos("NOSUCH.BBS") + ": No such file or directory\n"},
      {"no node file", elsewhere.path, {"--show"}, 1, "kavorn: SFNODE.DAT was not found\n"},
      {"two base names", bbs.root.path, {"--show", "NEWS", "MORE"}, 2, "kavorn: usage: kavorn --show [BASENAME]\n"},
      {"a base name like an option", bbs.root.path, {"--show", "-x"}, 2, "kavorn: usage: kavorn --show [BASENAME]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> command = {kavorn_binary()};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const PipedOutcome run = run_piped(c.directory, command, "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.output, "");
  }
}

// On a terminal: the color bulletin in its colors, below what the shell showed (the opening's form
// feed is never sent, so nothing is cleared), each newsletter right below the one before, and the
// terminal's own colors and modes back at the end.
TEST(Show, OnATerminalTheColorBulletinInItsColors) {
  BbsWithOldPair bbs("", "");
  write_three(bbs);
  if (HasFatalFailure()) return;
  TerminalSession session({bbs.root.path, {}, {kavorn_binary(), "--show"}, {}, 80, 90, "shell line before"});
  EXPECT_EQ(session.exit_status(), 0) << session.picture();
  ASSERT_TRUE(session.wait_for_text("First week")) << session.picture();
  const std::vector<std::string> rows = session.rows();
  EXPECT_EQ(rows[0], "shell line before") << session.picture();
  std::vector<std::size_t> boxes, topics;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    if (rows[row].find("BBS NEWS FROM:  The Lantern Room") != std::string::npos) boxes.push_back(row);
    if (rows[row].find("Current Topic:") != std::string::npos) topics.push_back(row);
  }
  ASSERT_EQ(boxes.size(), 3u) << session.picture();
  ASSERT_EQ(topics.size(), 3u);
  EXPECT_EQ(boxes[0], 2u) << "the first box's top right below the shell's line\n" << session.picture();
  EXPECT_EQ(boxes[1] - boxes[0], boxes[2] - boxes[1]) << "each newsletter right below the one before";
  EXPECT_NE(rows[topics[0]].find("Third week"), std::string::npos);
  EXPECT_NE(rows[topics[2]].find("First week"), std::string::npos);
  // The default scheme: "BBS NEWS FROM:" yellow, the BBS name light blue, the topic's label light green.
  const std::vector<std::vector<CapturedCell>> cells = session.colored_rows();
  std::size_t label = 0;  // the label's column: the characters before it, not their bytes
  const std::string& name_row = rows[boxes[0]];
  for (std::size_t i = 0; i < name_row.find("BBS NEWS FROM:"); ++i)
    if ((static_cast<unsigned char>(name_row[i]) & 0xC0) != 0x80) ++label;
  EXPECT_EQ(cells[boxes[0]][label].foreground, 93);
  EXPECT_EQ(cells[boxes[0]][label + 16].foreground, 94);
  EXPECT_EQ(cells[topics[0]][2].foreground, 92);
  expect_terminal_as_found(session);
}

}  // namespace
