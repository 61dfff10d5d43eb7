// Whole runs at a real terminal on a BBS disk whose names are not spelled the program's way:
// each row sets out the disk, runs the program to its end and checks what the sysop sees and
// which files are on disk afterwards, byte for byte where it matters.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/run_checks.h"
#include "e2e/tmux_harness.h"
#include "support/row_names.h"
#include "support/shell_tools.h"

namespace {

namespace fs = std::filesystem;

const std::string kOldPlain = "an older plain newsletter\r\n";
const std::string kOldColor = "an older color newsletter\r\n";

// The keys of a whole run: the subject, 14 lines, Y, then the menu choice (0: stop before it).
std::string keys_of_run(char choice) {
  std::string keys = "Board news\r";
  for (int n = 1; n <= 14; ++n) keys += "Line " + std::to_string(n) + "\r";
  keys += "Y";
  if (choice != 0) keys += choice;
  return keys;
}

// A row lists its whole outcome: the test compares the complete set of names in `directory` with
// the keys of `files`, so an extra file fails it too. Rows that stop early in the list get the
// defaults, "news" and no environment.
struct NameRow {
  const char* what;
  std::function<void(const ScratchDirectory&)> setup;
  std::vector<std::string> arguments;
  char choice;                                 // O, A, or 0 when the run ends before the subject prompt
  int status;
  std::string shown;                           // text the screen shows before the keys (after them for a stop)
  std::map<std::string, std::string> files;    // every file below news/ (or NEWS/) and a piece it holds;
                                               // "old+" means the new newsletter, then the old one named
  std::string directory = "news";              // the newsletter directory on disk
  std::vector<std::pair<std::string, std::string>> environment = {};
};

// `name` may hold directories, as in "host/bbs/SfNode.Dat", because ScratchDirectory::write
// creates the missing parents.
void node_file(const ScratchDirectory& bbs, const std::string& name, const std::string& directory_text) {
  bbs.write(name, node_record_with(directory_text));
}

const NameRow kRows[] = {
    {"NEWS\\ in the node file, news/ on disk",
     [](const ScratchDirectory& b) {
       // The C++ literal is NEWS and one backslash. The program has to find the lowercase
       // directory from it, while the screen still shows the node file's own spelling.
       node_file(b, "SFNODE.DAT", "NEWS\\");
       fs::create_directory(b.path / "news");
     },
     {}, 'O', 0, "Newsletter Path: NEWS\\ZAZOVURO", {{"ZAZOVURO.BBS", "Board news"}, {"ZAZOVURO.CLR", "Board news"}}},
    {"the node file spelled sfnode.dat",
     [](const ScratchDirectory& b) {
       // Here the directory matches the node file and the node file's own name is in the other
       // case. The row must set `directory` to "NEWS", as the default "news" would not be found on
       // a case-sensitive disk.
       node_file(b, "sfnode.dat", "NEWS\\");
       fs::create_directory(b.path / "NEWS");
     },
     {}, 'O', 0, "Newsletter Path: NEWS\\ZAZOVURO", {{"ZAZOVURO.BBS", "Board news"}, {"ZAZOVURO.CLR", "Board news"}},
     "NEWS"},
    {"SFPATH in another case and with backslashes",
     [](const ScratchDirectory& b) {
       node_file(b, "host/bbs/SfNode.Dat", "NEWS\\");
       fs::create_directory(b.path / "news");
     },
     {}, 'O', 0, "Newsletter Path: NEWS\\ZAZOVURO", {{"ZAZOVURO.BBS", "Board news"}, {"ZAZOVURO.CLR", "Board news"}},
     "news", {{"SFPATH", "HOST\\Bbs"}}},
    {"kavorn.cfg with a red frame",
     [](const ScratchDirectory& b) {
       node_file(b, "SFNODE.DAT", "NEWS\\");
       fs::create_directory(b.path / "NEWS");
       // The effect is read from the color file: its frame must begin with red, code 31, before
       // the corner byte C9. The FIFO row at the end expects 1;36 at the same place.
       b.write("kavorn.cfg", "4\r\n14\r\n9\r\n10\r\n12\r\n10\r\n14\r\n15\r\n");
     },
     {}, 'O', 0, "", {{"ZAZOVURO.BBS", "Board news"}, {"ZAZOVURO.CLR", "\x1B[0;31m  \xC9"}}, "NEWS"},
    {"Append onto zazovuro.bbs and zazovuro.clr",
     [](const ScratchDirectory& b) {
       node_file(b, "SFNODE.DAT", "NEWS\\");
       // The old files must be reused under their lowercase names. If Append made ZAZOVURO.BBS
       // beside them, the comparison of names would fail.
       b.write("news/zazovuro.bbs", kOldPlain);
       b.write("news/zazovuro.clr", kOldColor);
     },
     {}, 'A', 0, "", {{"zazovuro.bbs", "old+" + kOldPlain}, {"zazovuro.clr", "old+" + kOldColor}}},
    {"kavorn news makes NEWS.BBS and NEWS.CLR",
     [](const ScratchDirectory& b) {
       // The argument takes the place of ZAZOVURO. The screen shows it as typed, NEWS\news, but
       // the files are created in capitals.
       node_file(b, "SFNODE.DAT", "NEWS\\");
       fs::create_directory(b.path / "news");
     },
     {"news"}, 'O', 0, "Newsletter Path: NEWS\\news", {{"NEWS.BBS", "Board news"}, {"NEWS.CLR", "Board news"}}},
    {"a base name typed as UTF-8",
     [](const ScratchDirectory& b) {
       // The bytes C3 84 are one character, Ä. They must come through unchanged on the screen and
       // in both file names.
       node_file(b, "SFNODE.DAT", "NEWS\\");
       fs::create_directory(b.path / "news");
     },
     {"NEWS\xC3\x84"}, 'O', 0, "Newsletter Path: NEWS\\NEWS\xC3\x84",
     {{"NEWS\xC3\x84.BBS", "Board news"}, {"NEWS\xC3\x84.CLR", "Board news"}}},
    {"a code page 437 directory in the node file",
     [](const ScratchDirectory& b) {
       // Byte 8E is Ä in code page 437, and the directory on disk has the same letter in UTF-8, C3
       // 84. The program must convert the name before it searches, and the screen shows the UTF-8
       // form.
       node_file(b, "SFNODE.DAT", "\x8E\\");
       fs::create_directory(b.path / "\xC3\x84");
     },
     {}, 'O', 0, "Newsletter Path: \xC3\x84\\ZAZOVURO", {{"ZAZOVURO.BBS", "Board news"}, {"ZAZOVURO.CLR", "Board news"}},
     "\xC3\x84"},
    {"a leftover bbs.tmp stops Append with nothing touched",
     [](const ScratchDirectory& b) {
       node_file(b, "SFNODE.DAT", "NEWS\\");
       b.write("news/ZAZOVURO.BBS", kOldPlain);
       b.write("news/ZAZOVURO.CLR", kOldColor);
       // The lowercase name must count as the BBS.TMP that Append wants to rename to. Both
       // newsletters are listed with their full old text, which the test compares exactly, so a
       // partial Append fails the row.
       b.write("news/bbs.tmp", "leftover\r\n");
     },
     {}, 'A', 5, "Runtime error 005 at rename NEWS\\BBS.TMP.",
     {{"ZAZOVURO.BBS", kOldPlain}, {"ZAZOVURO.CLR", kOldColor}, {"bbs.tmp", "leftover\r\n"}}},
    {"a directory named SFNODE.DAT",
     [](const ScratchDirectory& b) {
       // A directory does not count as a node file, so the run ends with the message and status 0.
       // The empty news directory is still needed, since the test lists it afterwards.
       fs::create_directory(b.path / "SFNODE.DAT");
       fs::create_directory(b.path / "news");
     },
     {}, 0, 0, "  \xE2\x96\xA0 Sorry... SFNODE.DAT Was Not Found", {}},
    {"a FIFO named KAVORN.CFG",
     [](const ScratchDirectory& b) {
       node_file(b, "SFNODE.DAT", "NEWS\\");
       fs::create_directory(b.path / "news");
       // Opening a FIFO for reading normally blocks until a writer comes, so reaching the subject
       // prompt shows that the program did not wait on it. A failed ASSERT here leaves just this
       // lambda, not the test.
       ASSERT_EQ(mkfifo((b.path / "KAVORN.CFG").c_str(), 0666), 0);
     },
     {}, 'O', 0, "What Is Your Subject?", {{"ZAZOVURO.BBS", "Board news"}, {"ZAZOVURO.CLR", "\x1B[0;1;36m  \xC9"}}},
};

// GoogleTest calls this to print a row in its messages. It is found through the type's namespace,
// so it must stay in the same one as NameRow.
void PrintTo(const NameRow& row, std::ostream* out) { *out << row.what; }

class DosNames : public ::testing::TestWithParam<NameRow> {};

// The disk is set up before the program starts, all keys go out in one burst once the prompt is
// up, and the files are read after the exit status and the shell's EXIT line have been checked.
TEST_P(DosNames, AreFoundInAnyCaseAndMadeTheDosWay) {
  const NameRow& row = GetParam();
  ScratchDirectory bbs;
  row.setup(bbs);
  TerminalSession session(kavorn_start({bbs.path, row.environment, row.arguments, "", false}));
  if (row.choice != 0) {
    ASSERT_TRUE(session.wait_for_text("What Is Your Subject?")) << session.picture();
    // With a nonzero status `shown` is an error that appears after the keys, so it is looked for
    // at the end instead.
    if (!row.shown.empty() && row.status == 0) {
      EXPECT_TRUE(session.wait_for_text(row.shown)) << session.picture();
    }
    session.send_bytes(keys_of_run(row.choice));
  } else {
    EXPECT_TRUE(session.wait_for_text(row.shown)) << session.picture();
  }
  EXPECT_EQ(session.exit_status(), row.status) << session.picture();
  ASSERT_TRUE(session.wait_for_text("EXIT:")) << session.picture();
  if (row.status != 0) {
    EXPECT_NE(session.joined().find(row.shown), std::string::npos) << row.shown << "\n" << session.picture();
  }
  expect_modes_restored(session);

  std::map<std::string, std::string> on_disk;
  const fs::path news = bbs.path / row.directory;
  // The iterator throws if the directory does not exist, so each row's setup has to create it.
  for (const auto& entry : fs::directory_iterator(news)) on_disk[entry.path().filename().string()] = file_contents(entry.path());
  std::string names, expected_names;
  // Both maps are sorted by name, so the two joined strings are equal when the same files are
  // present, whatever order the disk lists them in.
  for (const auto& [name, ignored] : on_disk) names += name + " ";
  for (const auto& [name, ignored] : row.files) expected_names += name + " ";
  EXPECT_EQ(names, expected_names) << "the files in " << row.directory;
  for (const auto& [name, piece] : row.files) {
    // A missing file becomes an empty entry here, so the checks below report it instead of failing
    // on a lookup.
    const std::string& bytes = on_disk[name];
    if (piece.rfind("old+", 0) == 0) {
      const std::string old = piece.substr(4);
      // The size test comes first so that the subtractions cannot wrap below zero. With an old
      // text of 27 bytes, the last 27 bytes must equal it and "Board news" must start before them;
      // if it is absent, find gives npos, which is never smaller.
      EXPECT_TRUE(bytes.size() > old.size() && bytes.compare(bytes.size() - old.size(), old.size(), old) == 0 &&
                  bytes.find("Board news") < bytes.size() - old.size())
          << name << ": the new newsletter, then the old one";
    } else if (piece == kOldPlain || piece == kOldColor || piece == "leftover\r\n") {
      EXPECT_EQ(bytes, piece) << name << " was touched";
    } else {
      EXPECT_NE(bytes.find(piece), std::string::npos) << name << " lacks its piece";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachDisk, DosNames, ::testing::ValuesIn(kRows), numbered_row_name<NameRow>);

}  // namespace
