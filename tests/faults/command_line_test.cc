// The Unix ways in, run as a script or cron would run them: the options, a
// newsletter written from a file without a terminal, byte for byte what the
// screens would have written, and input errors that write nothing.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "faults/fault_support.h"
#include "support/shell_tools.h"
#include "support/terminal_session.h"

namespace {

// The newsletter keys_to_menu types, as a newsletter text file.
std::string typed_newsletter_file(const std::string& line_end = "\n") {
  std::string text = "Board news" + line_end;
  for (int n = 1; n <= 14; ++n) text += "Line " + std::to_string(n) + " of the news" + line_end;
  return text;
}

// Every file below the directory, by its path inside it.
std::set<std::string> files_in(const std::filesystem::path& directory) {
  // A set, because the order of directory iteration is unspecified and two listings must compare
  // equal whatever it was. Directories are listed too, so a stray new one is also noticed.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
    names.insert(std::filesystem::relative(entry.path(), directory).string());
  return names;
}

// Each row runs in a BBS that has a node file, an old pair and a valid news.txt, so a command line
// taken by mistake as a real run would have something to change.
TEST(CommandLine, HelpVersionAndUnknownOptionsTouchNoFile) {
  // A build without the terminal database says so in its version text; one with it says nothing more.
  const std::string version =
      KAVORN_WITH_TERMINFO ? "kavorn 2.4\n"
                           : "kavorn 2.4\nbuilt without terminfo: every terminal is taken as xterm-compatible\n";
  const std::string unknown_hint = "kavorn: try 'kavorn --help' for the options\n";
  // Status 2 marks every usage error. Only the long --help is an option, so -h is refused like -x,
  // and after --from or --repair a word starting with a dash is refused instead of being taken as
  // a base name; after --from so is one starting with a slash.
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string output_start;  // the whole output unless it is the usage text
    std::string errors;
  } cases[] = {
      {{"--help"}, 0, "Usage: kavorn [BASENAME]\n", ""},
      {{"--version"}, 0, version, ""},
      {{"-h"}, 2, "", "kavorn: unknown option -h\n" + unknown_hint},
      {{"-x", "NEWS"}, 2, "", "kavorn: unknown option -x\n" + unknown_hint},
      {{"--frobnicate"}, 2, "", "kavorn: unknown option --frobnicate\n" + unknown_hint},
      {{"--from", "news.txt"}, 2, "", "kavorn: usage: kavorn --from FILE --append|--overwrite [BASENAME]\n"},
      {{"--from", "news.txt", "--append", "-NEWS"}, 2, "",
       "kavorn: usage: kavorn --from FILE --append|--overwrite [BASENAME]\n"},
      {{"--from", "news.txt", "--overwrite", "/H"}, 2, "",
       "kavorn: usage: kavorn --from FILE --append|--overwrite [BASENAME]\n"},
      {{"--correct", "NEWS", "MORE"}, 2, "",
       "kavorn: usage: kavorn --correct [BASENAME]\n       kavorn --correct --from FILE [BASENAME]\n"},
      {{"--correct", "--from"}, 2, "",
       "kavorn: usage: kavorn --correct [BASENAME]\n       kavorn --correct --from FILE [BASENAME]\n"},
      {{"--repair", "NEWS", "MORE"}, 2, "", "kavorn: usage: kavorn --repair [BASENAME]\n"},
      {{"--repair", "-NEWS"}, 2, "", "kavorn: usage: kavorn --repair [BASENAME]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    BbsWithOldPair bbs("old plain\r\n", "old color\r\n");
    bbs.root.write("news.txt", typed_newsletter_file());
    // Listed after news.txt is written, so the test's own file does not count as a change.
    const std::set<std::string> before = files_in(bbs.root.path);
    std::vector<std::string> command = {kavorn_binary()};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const PipedOutcome run = run_piped(bbs.root.path, command, "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, c.errors);
    // For the rows that expect no output this compares two empty strings and proves nothing; the
    // full comparison in the else branch below is what holds them to silence.
    EXPECT_EQ(run.output.substr(0, c.output_start.size()), c.output_start);
    if (c.arguments[0] == "--help") {
      EXPECT_EQ(run.output.find('\x1B'), std::string::npos) << "no screen codes in the usage text";
      EXPECT_NE(run.output.find("\nThe manual is kavorn(1).\n"), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.output, c.output_start);
    }
    EXPECT_EQ(files_in(bbs.root.path), before);
    EXPECT_EQ(bbs.read("ZAZOVURO.BBS"), "old plain\r\n");
  }
}

// The three rows carry the same newsletter, so line ends and the way in must make no difference to
// the bytes of the pair.
TEST(FromFile, WritesThePairByteForByteAsTheScreensWouldWithoutATerminal) {
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> mode;
    std::string input;  // standard input
  } cases[] = {
      {"LF line ends", typed_newsletter_file(), {"--overwrite"}, ""},
      {"CR LF line ends", typed_newsletter_file("\r\n"), {"--overwrite"}, ""},
      {"standard input", "", {"--overwrite"}, typed_newsletter_file()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BbsWithOldPair bbs("", "");
    bbs.root.write("news.txt", c.file);
    // A row with text for standard input names "-" as its file. Its news.txt is then empty, so
    // reading that file by mistake would fail with an empty subject instead of passing unnoticed.
    std::vector<std::string> command = {kavorn_binary(), "--from", c.input.empty() ? "news.txt" : "-"};
    command.insert(command.end(), c.mode.begin(), c.mode.end());
    const PipedOutcome run = run_piped(bbs.root.path, command, c.input);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "") << "nothing is drawn";
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(bbs.read("ZAZOVURO.BBS"), fresh_pair().plain);
    EXPECT_EQ(bbs.read("ZAZOVURO.CLR"), fresh_pair().color);
  }
}

TEST(FromFile, AppendsOnTopOfTheOldNewslettersAsTheMenusAppendDoes) {
  const std::string old_plain = old_newsletters(3000, "Plain"), old_color = old_newsletters(3000, "Color");
  // Two BBSes with the same starting files, one to be written by keys and one from a file, so that
  // neither run sees the other's result.
  BbsWithOldPair by_keys(old_plain, old_color), by_file(old_plain, old_color);
  by_keys.root.write("NEWS/WEEKLY.BBS", old_plain);
  by_keys.root.write("NEWS/WEEKLY.CLR", old_color);
  by_file.root.write("NEWS/WEEKLY.BBS", old_plain);
  by_file.root.write("NEWS/WEEKLY.CLR", old_color);
  by_file.root.write("news.txt", typed_newsletter_file());
  // The menus' way: the same newsletter typed through a pipe, with line feeds as Enter, and A
  // chosen to append.
  const PipedOutcome typed = run_piped(by_keys.root.path, {kavorn_binary(), "WEEKLY"}, keys_of_run('A', '\n'));
  const PipedOutcome from =
      run_piped(by_file.root.path, {kavorn_binary(), "--from", "news.txt", "--append", "WEEKLY"}, "");
  EXPECT_EQ(typed.status, 0);
  EXPECT_EQ(from.status, 0) << from.errors;
  EXPECT_EQ(from.errors, "");
  // Comparing the two runs shows that they agree; the check against fresh_pair() below also fixes
  // what they agree on, the new newsletter first and the old bytes unchanged after it.
  EXPECT_EQ(by_file.read("WEEKLY.BBS"), by_keys.read("WEEKLY.BBS"));
  EXPECT_EQ(by_file.read("WEEKLY.CLR"), by_keys.read("WEEKLY.CLR"));
  EXPECT_EQ(by_file.read("WEEKLY.BBS"), fresh_pair().plain + old_plain);
  EXPECT_EQ(by_file.read("ZAZOVURO.BBS"), old_plain) << "the base name chose the pair";
}

TEST(FromFile, BadInputIsReportedWithItsLineAndNothingIsWritten) {
  const struct {
    const char* name;
    std::string file;
    std::string error;
  } cases[] = {
      {"a 31-character subject", std::string(31, 's') + "\n", "news.txt:1: the subject has 31 characters, at most 30 fit"},
      {"a 79-character line", "S\nok\n" + std::string(79, 'x') + "\n", "news.txt:3: the line has 79 characters, at most 78 fit"},
      {"16 lines", typed_newsletter_file() + "one more\n", "news.txt:16: more than 14 lines follow the subject"},
      {"invalid UTF-8", "S\n\xFF\n", "news.txt:2: invalid UTF-8"},
      {"the glyph of Ctrl-Z", "S\na → b\n", "news.txt:2: a character a newsletter can't hold: U+2192"},
      {"an empty file", "", "news.txt:1: the subject is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BbsWithOldPair bbs("old plain\r\n", "old color\r\n");
    bbs.root.write("news.txt", c.file);
    const std::set<std::string> before = files_in(bbs.root.path);
    // Appending makes the old pair a real check: a run that wrote anything before finding the
    // error would have put it above the old text.
    const PipedOutcome run = run_piped(bbs.root.path, {kavorn_binary(), "--from", "news.txt", "--append"}, "");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors, "kavorn: " + c.error + "\n");
    EXPECT_EQ(files_in(bbs.root.path), before);
    EXPECT_EQ(bbs.read("ZAZOVURO.BBS"), "old plain\r\n");
    EXPECT_EQ(bbs.read("ZAZOVURO.CLR"), "old color\r\n");
  }
}

// Endless or huge input: the reading stops where the file can no longer be a newsletter file, or
// at 16 KiB, says why, and writes nothing. A reading that never stops is cut off by the time limit.
TEST(FromFile, ReadingStopsWhereTheFileCanNoLongerBeANewsletterFile) {
  std::string long_tail = typed_newsletter_file();
  // The newsletter is far shorter than this, so resize pads it with line feeds to 16,385 bytes.
  // Empty lines after the text are not counted against the 14, which leaves the size as the only
  // thing wrong.
  long_tail.resize(16 * 1024 + 1, '\n');
  const struct {
    const char* name;
    std::string shell;  // the command, with KAVORN for the program
    std::string error;
  } cases[] = {
      {"an endless subject", "KAVORN --from /dev/zero --append",
       "kavorn: /dev/zero:1: the subject has at least 4096 characters, at most 30 fit"},
      {"endless empty lines", "yes '' | KAVORN --from - --append", "kavorn: standard input:1: the subject is empty"},
      {"a newsletter and endless empty lines", "{ printf 'S\\nline\\n'; yes ''; } | KAVORN --from - --append",
       "kavorn: standard input: longer than 16 KiB, more than any newsletter file holds"},
      {"endless lines", "yes 'a line' | KAVORN --from - --append",
       "kavorn: standard input:16: more than 14 lines follow the subject"},
      {"one byte past 16 KiB", "KAVORN --from long.txt --append",
       "kavorn: long.txt: longer than 16 KiB, more than any newsletter file holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BbsWithOldPair bbs("old plain\r\n", "old color\r\n");
    bbs.root.write("long.txt", long_tail);
    std::string shell = c.shell;
    // Replaces the first KAVORN, 6 characters long; each row must hold the word, or find gives
    // npos and replace throws.
    shell.replace(shell.find("KAVORN"), 6, kavorn_binary());
    const PipedOutcome run =
        run_piped(bbs.root.path, {"/bin/sh", "-c", shell}, "", {}, 10000);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors, c.error + "\n");
    EXPECT_EQ(bbs.read("ZAZOVURO.BBS"), "old plain\r\n");
    EXPECT_EQ(bbs.read("ZAZOVURO.CLR"), "old color\r\n");
  }
  // Exactly 16 KiB is still read: a newsletter followed by empty lines up to it.
  BbsWithOldPair bbs("", "");
  // One byte less makes 16,384, the largest size still read.
  long_tail.pop_back();
  bbs.root.write("news.txt", long_tail);
  const PipedOutcome run = run_piped(bbs.root.path, {kavorn_binary(), "--from", "news.txt", "--overwrite"}, "");
  EXPECT_EQ(run.status, 0) << run.errors;
  // The thousands of empty lines leave no trace in the bulletin.
  EXPECT_EQ(bbs.read("ZAZOVURO.BBS"), fresh_pair().plain);
}

TEST(FromFile, ALeadingByteOrderMarkIsPassedOver) {
  BbsWithOldPair bbs("", "");
  // The mark is the three bytes EF BB BF. Kept, it would become part of the subject and the pair
  // would differ from fresh_pair().
  bbs.root.write("news.txt", "\xEF\xBB\xBF" + typed_newsletter_file("\r\n"));
  const PipedOutcome run = run_piped(bbs.root.path, {kavorn_binary(), "--from", "news.txt", "--overwrite"}, "");
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(bbs.read("ZAZOVURO.BBS"), fresh_pair().plain);
  EXPECT_EQ(bbs.read("ZAZOVURO.CLR"), fresh_pair().color);
}

// Three failures with three statuses: 1 for no node file, 2 for an input file that can't be
// opened, 3 for a bulletin that can't be created. The last comes at the end because it removes
// NEWS, which the BBS needs for any run that should get further.
TEST(FromFile, WhatTheScreensWouldReportGoesToStandardErrorWithTheSameStatus) {
  BbsWithOldPair bbs("", "");
  bbs.root.write("news.txt", typed_newsletter_file());
  ScratchDirectory elsewhere;
  // Started in a directory without a node file, so the newsletter is named by its path in the
  // other one; a bare news.txt would not be found there.
  const PipedOutcome no_node = run_piped(elsewhere.path, {kavorn_binary(), "--from", (bbs.root.path / "news.txt").string(), "--overwrite"}, "");
  EXPECT_EQ(no_node.status, 1) << "a script must see that nothing was written";
  EXPECT_EQ(no_node.errors, "kavorn: SFNODE.DAT was not found\n");
  const PipedOutcome missing_file = run_piped(bbs.root.path, {kavorn_binary(), "--from", "gone.txt", "--overwrite"}, "");
  EXPECT_EQ(missing_file.status, 2);
  EXPECT_EQ(missing_file.errors, "kavorn: gone.txt: No such file or directory\n");
  std::filesystem::remove_all(bbs.root.path / "NEWS");
  const PipedOutcome stop = run_piped(bbs.root.path, {kavorn_binary(), "--from", "news.txt", "--overwrite"}, "");
  EXPECT_EQ(stop.status, 3);
  EXPECT_EQ(stop.errors, "kavorn: " + runtime_error_message(3, "create " + bbs.dos("ZAZOVURO.BBS")) + "\n");
  // A run cut off at the screens leaves this rescue file, as the last test shows; here the input
  // file still holds the same text.
  EXPECT_FALSE(std::filesystem::exists(bbs.root.path / "KAVORN.SAV")) << "its text is already in the file";
}

// A script learns from the status alone that nothing was written: without the node file --correct
// fails as --from does. A run that ends before it has drawn a screen sends no terminal sequence, so
// a pipe or a log gets only what was said.
TEST(CommandLine, AScriptSeesEachFailureInTheStatusAndNoEscapeWithoutAScreen) {
  BbsWithOldPair bbs("old plain\r\n", "old color\r\n");
  bbs.root.write("news.txt", typed_newsletter_file());
  ScratchDirectory elsewhere;
  const std::string news = (bbs.root.path / "news.txt").string();
  struct Case {
    const char* what;
    std::filesystem::path directory;
    std::vector<std::string> arguments;
    int status;
    std::string errors;
    bool shows_text;  // the node file's message is shown in the shell's flow, in its colors
  };
  // The pair in the BBS is plain text made by the test, which is what the last row relies on to be
  // refused.
  const Case cases[] = {
      {"--from without a node file", elsewhere.path, {"--from", news, "--append"}, 1,
       "kavorn: SFNODE.DAT was not found\n", false},
      {"--correct without a node file", elsewhere.path, {"--correct"}, 1, "", true},
      {"--correct of a bulletin that is not there", bbs.root.path, {"--correct", "NOSUCH"}, 2,
       "kavorn: " + bbs.dos("NOSUCH.BBS") + ": No such file or directory\n", false},
      {"--correct of a pair not written by kavorn", bbs.root.path, {"--correct"}, 2, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> command = {kavorn_binary()};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const PipedOutcome run = run_piped(c.directory, command, "");
    EXPECT_EQ(run.status, c.status);
    // An empty text here means that standard error is not compared, not that it must be empty.
    if (!c.errors.empty()) {
      EXPECT_EQ(run.errors, c.errors);
    }
    if (c.shows_text) {
      // Searched for and not compared whole, because the message comes with its color sequences.
      EXPECT_NE(run.output.find("Sorry... SFNODE.DAT Was Not Found"), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.output, "") << "no screen was drawn, so no sequence is sent";
    }
    EXPECT_EQ(bbs.read("ZAZOVURO.BBS"), "old plain\r\n");
  }
}

// The run that was cut off at the menu, and the rescue file it left fed back in: the bulletins it would have written.
TEST(FromFile, ARescueFileFedBackGivesTheBulletinsTheLostRunWouldHaveWritten) {
  BbsWithOldPair bbs("", "");
  // HOME is the scratch directory too, so anything the run puts under HOME stays inside it.
  TerminalSession session({bbs.root.path, {{"HOME", bbs.root.path.string()}}, {kavorn_binary()}, {}, 80, 25, {}});
  ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
  session.send_bytes(keys_to_menu('\r'));
  // The signal must not be sent before the menu is up, or the newsletter would be only partly
  // typed and the rescue file would hold less than the whole text.
  ASSERT_TRUE(session.wait_for_text("Enter Your Choice")) << session.picture();
  session.signal_program(SIGHUP);
  ASSERT_EQ(session.exit_status(), 255) << session.picture();
  // The subject is saved padded, 10 characters and 20 blanks, then a line feed: 31 bytes. At
  // exactly 30 characters it still fits the limit when it is read back.
  ASSERT_EQ(file_contents(bbs.root.path / "KAVORN.SAV").substr(0, 31), "Board news                    \n");
  const PipedOutcome run = run_piped(bbs.root.path, {kavorn_binary(), "--from", "KAVORN.SAV", "--overwrite"}, "");
  EXPECT_EQ(run.status, 0) << run.errors;
  // The blanks saved after the subject must not change the result: the pair has to equal that of a
  // newsletter file without them.
  EXPECT_EQ(bbs.read("ZAZOVURO.BBS"), fresh_pair().plain);
  EXPECT_EQ(bbs.read("ZAZOVURO.CLR"), fresh_pair().color);
}

}  // namespace
