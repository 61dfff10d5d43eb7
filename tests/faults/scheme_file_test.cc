// KAVORN.CFG as a Linux editor writes it: its lines end at CR, as on DOS, so a file with LF line
// ends gives only its first number (the frame's color) and the rest are read as missing. The reading
// stays, but the sysop is told, once the terminal is back or on standard error of a run without
// screens, what happened and the command that mends the file.
#include <gtest/gtest.h>

#include <string>

#include "faults/fault_support.h"
#include "support/shell_tools.h"
#include "support/terminal_session.h"

namespace {

std::string lines_of(const std::string& line_end) {
  std::string text;
  for (const char* number : {"12", "14", "9", "10", "12", "10", "14", "13"}) text += std::string(number) + line_end;
  return text;
}

std::string notice(const std::string& name, const std::string& numbers_read) {
  return "kavorn: " + name + " has LF line ends, but its lines end at CR, as on DOS: only its first " +
         numbers_read + " read. Convert it with: sed -i 's/$/\\r/' " + name + "\n";
}

// The color bulletin a run without screens writes beside the scheme file `scheme`.
struct SchemeRun {
  PipedOutcome run;
  std::string color;
};
SchemeRun write_with_scheme(const std::string& name, const std::string& scheme) {
  BbsWithOldPair bbs("", "");
  bbs.root.write("news.txt", "Board news\nThe one line\n");
  if (!scheme.empty()) bbs.root.write(name, scheme);
  SchemeRun result;
  result.run = run_piped(bbs.root.path, {kavorn_binary(), "--from", "news.txt", "--overwrite"}, "");
  result.color = bbs.read("ZAZOVURO.CLR");
  return result;
}

TEST(SchemeFile, LfLineEndsAreReadTheDosWayAndTheSysopIsToldHowToMendThem) {
  struct Case {
    const char* what;
    std::string name;
    std::string scheme;
    std::string read_as;  // a CR LF scheme file that must give the same color bulletin
    std::string errors;
  };
  const Case cases[] = {
      {"CR LF line ends", "KAVORN.CFG", lines_of("\r\n"), lines_of("\r\n"), ""},
      {"CR line ends", "KAVORN.CFG", lines_of("\r"), lines_of("\r\n"), ""},
      {"LF line ends", "KAVORN.CFG", lines_of("\n"), "12\r\n", notice("KAVORN.CFG", "number was")},
      {"LF line ends, named in lower case", "kavorn.cfg", lines_of("\n"), "12\r\n", notice("kavorn.cfg", "number was")},
      {"CR LF, then LF from the third line", "KAVORN.CFG", "12\r\n14\r\n9\n10\n12\n10\n14\n13\n", "12\r\n14\r\n9\r\n",
       notice("KAVORN.CFG", "3 numbers were")},
      {"no scheme file", "KAVORN.CFG", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SchemeRun run = write_with_scheme(c.name, c.scheme);
    EXPECT_EQ(run.run.status, 0);
    EXPECT_EQ(run.run.errors, c.errors);
    const SchemeRun same = write_with_scheme("KAVORN.CFG", c.read_as);
    EXPECT_EQ(run.color, same.color) << "read as before";
  }
}

// With screens, the notice comes once the terminal is the shell's again, below the exit screen.
TEST(SchemeFile, AtATerminalTheNoticeFollowsTheLastScreen) {
  BbsWithOldPair bbs("", "");
  bbs.root.write("KAVORN.CFG", lines_of("\n"));
  TerminalSession session({bbs.root.path, {}, {kavorn_binary()}, {}, 80, 25, {}});
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  session.send_bytes(keys_of_run('O', '\r'));
  EXPECT_EQ(session.exit_status(), 0) << session.picture();
  ASSERT_TRUE(session.wait_for_text("Convert it with")) << session.picture();
  std::string text = notice("KAVORN.CFG", "number was");
  text.pop_back();
  EXPECT_NE(session.joined().find(text), std::string::npos) << session.picture();
  const std::vector<std::string> rows = session.rows();
  std::size_t notice_row = 0;
  for (std::size_t row = 0; row < rows.size(); ++row)
    if (rows[row].rfind("kavorn: KAVORN.CFG has LF line ends", 0) == 0) notice_row = row + 1;
  EXPECT_GE(notice_row, 16u) << "below the exit screen, where the shell goes on\n" << session.picture();
}

}  // namespace
