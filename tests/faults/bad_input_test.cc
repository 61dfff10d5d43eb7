// Settings and input a sysop would not mean, or a hostile file would hold: names
// far too long or not UTF-8, an SFPATH of 300 characters, an ESCDELAY that is
// no number, a node record whose length byte is 255, base names with paths in
// them, and ESC sequences in the names, the directory text, the subject and the
// lines. Each row gives its defined result at a real terminal, and no byte of
// that text reaches the terminal as a control: it shows as glyphs (ESC as ←),
// the pane's title stays, and the raw output of the same run holds no sequence
// of the text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "faults/terminal_checks.h"
#include "support/row_names.h"
#include "support/terminal_session.h"

namespace {

// Keys to send, then a text to wait for, then texts the screen must show.
struct Stage {
  std::string keys;
  std::string wait_for;
  std::vector<std::string> shown;
};

struct BadInput {
  const char* what;
  Environment environment;
  std::vector<std::string> arguments;
  std::string node_directory;  // the directory text of the node record
  std::vector<Stage> stages;
  int status;
  std::vector<std::string> shown_at_end;
  // Files the run must have written, relative to the BBS directory, and a piece of their bytes.
  std::vector<std::pair<std::string, std::string>> files;
  std::function<void(const ScratchDirectory&)> setup = nullptr;
};

void PrintTo(const BadInput& row, std::ostream* out) { *out << row.what; }

const std::string kPrompt = "What Is Your Subject?";
const std::string kArrow = "\xE2\x86\x90";  // ←, the glyph of ESC, typed as UTF-8
const std::string kTitleEscape = "\x1b]2;PWNED\x1b\\";  // would retitle the terminal
const std::string kShownTitleEscape = kArrow + "]2;PWNED" + kArrow + "\\";
const std::string kQuery = "\x1b[6n\x1b[2J";  // would make the terminal answer, and clear it
const std::string kShownQuery = kArrow + "[6n" + kArrow + "[2J";

std::string repeated(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// A directory whose absolute path is exactly 127 characters, holding the node file.
std::string directory_of_127(const ScratchDirectory& bbs) {
  const std::string base = bbs.path.string() + "/";
  return base + std::string(127 - base.size(), 'd');
}

std::vector<BadInput> rows() {
  const std::string whole_run = keys_of_run('O', '\r');
  return {
      {"a sysop name of 1000 bytes", {{"KAVORN_SYSOP", "Jane" + std::string(996, 'y')}}, {}, "NEWS\\",
       {{"", kPrompt, {" Sysop: Jane" + std::string(26, 'y') + "   "}}, {whole_run, "", {}}}, 0, {},
       {{"NEWS/ZAZOVURO.BBS", "From The Sysop: Jane" + std::string(26, 'y') + " "}}},
      {"a BBS name of 1000 bytes of UTF-8", {{"KAVORN_BBS", repeated("\xC3\xA9", 500)}}, {}, "NEWS\\",
       {{"", kPrompt, {" BBS Name: " + repeated("\xC3\xA9", 30) + "   "}}, {whole_run, "", {}}}, 0, {},
       {{"NEWS/ZAZOVURO.BBS", std::string(30, '\x82')}}},
      {"names of invalid UTF-8 and C1 controls",
       {{"KAVORN_SYSOP", "\xFF\xFEJo\xC3"}, {"KAVORN_BBS", "\xC0\xAF" "BBS\xC2\x9B" "6n"}}, {}, "NEWS\\",
       {{"", kPrompt, {" Sysop: ??Jo?   ", " BBS Name: ??BBS?6n   "}}, {whole_run, "", {}}}, 0, {},
       {{"NEWS/ZAZOVURO.BBS", "From The Sysop: ??Jo? "}}},
      {"names holding ESC sequences", {{"KAVORN_SYSOP", kTitleEscape}, {"KAVORN_BBS", kQuery}}, {}, "NEWS\\",
       {{"", kPrompt, {" Sysop: " + kShownTitleEscape + " ", " BBS Name: " + kShownQuery + " "}},
        {keys_to_menu('\r') + "V", "Press Any Key", {kShownQuery}},
        {" O", "", {}}},
       0, {}, {{"NEWS/ZAZOVURO.BBS", "From The Sysop: " + kTitleEscape}}},
      {"a directory text holding ESC sequences", {}, {}, kTitleEscape + "NEWS\\",
       {{"", kPrompt, {"Newsletter Path: " + kShownTitleEscape + "NEWS\\ZAZOVURO "}}, {whole_run, "", {}}}, 3,
       {"Runtime error 003 at create " + kShownTitleEscape + "NEWS\\ZAZOVURO.BBS."}, {}},
      // From the keyboard an ESC sequence is a key the decoder reads whole and drops (and ← is the
      // ESC key itself, as Alt+27 was): none reaches the subject or a line.
      {"ESC sequences typed into the subject and the lines", {}, {}, "NEWS\\",
       {{"", kPrompt, {}},
        {"Sub\x1b[6nject\x1b[2J\rLine\x1b[31m one\r" + repeated("Fine\r", 13) + "YV", "Press Any Key",
         {"Current Topic:  Subject ", "  Line one "}},
        {" EN", "Edit Which Line?", {"Subject: Subject ", " 1\xE2\x94\x8CLine one "}},
        {"0\rY", "Enter Your Choice", {}},
        {"O", "", {}}},
       0, {}, {{"NEWS/ZAZOVURO.BBS", "Current Topic:  Subject  "}, {"NEWS/ZAZOVURO.BBS", "  Line one\r\n"}}},
      {"a base name with a path in it", {}, {"SUB\\NAME"}, "NEWS\\",
       {{"", kPrompt, {"Newsletter Path: NEWS\\SUB\\NAME "}}, {whole_run, "", {}}}, 0, {},
       {{"NEWS/SUB/NAME.BBS", "Current Topic:  Board news"}, {"NEWS/SUB/NAME.CLR", "Board news"}},
       [](const ScratchDirectory& bbs) { std::filesystem::create_directories(bbs.path / "NEWS/SUB"); }},
      {"a base name whose directory is missing", {}, {"GONE\\NAME"}, "NEWS\\",
       {{"", kPrompt, {}}, {whole_run, "", {}}}, 3, {"Runtime error 003 at create NEWS\\GONE\\NAME.BBS."}, {}},
      {"a base name holding ESC sequences", {}, {kQuery}, "NEWS\\",
       {{"", kPrompt, {"Newsletter Path: NEWS\\" + kShownQuery + " "}}, {whole_run, "", {}}}, 0, {},
       // Made the DOS way: its letters in upper case.
       {{"NEWS/\x1b[6N\x1b[2J.BBS", "Board news"}}},
      {"a node record whose length byte is 255", {}, {}, std::string(255, 'A'),
       {{"", kPrompt, {"Newsletter Path: " + std::string(255, 'A') + "ZAZOVURO"}}, {whole_run, "", {}}}, 3,
       {"Runtime error 003 at create " + std::string(255, 'A') + "ZAZOVURO.BBS."}, {}},
      {"an SFPATH of 300 characters", {{"SFPATH", "/no-such-bbs" + std::string(288, 'x')}}, {}, "NEWS\\",
       {}, 3, {"Runtime error 003 at chdir /no-such-bbs" + std::string(115, 'x') + "."}, {}},
      {"an SFPATH of 300 characters whose first 127 name the BBS", {}, {}, "NEWS\\",
       {{"", kPrompt, {}}, {whole_run, "", {}}}, 0, {}, {{"NEWS/ZAZOVURO.BBS", "Board news"}},
       nullptr},
      {"an ESCDELAY that is no number", {{"ESCDELAY", "soon"}}, {}, "NEWS\\",
       {{"", kPrompt, {}}, {"Board news\r", "Char#", {}}, {"\x1b", "Enter Your Choice", {}}, {"\x1b", "", {}}}, 0,
       {}, {}},
      {"an ESCDELAY too large for any number", {{"ESCDELAY", std::string(40, '9')}}, {}, "NEWS\\",
       {{"", kPrompt, {}}, {"Board news\r", "Char#", {}}, {"\x1b", "Enter Your Choice", {}}, {"\x1b", "", {}}}, 0,
       {}, {}},
  };
}

class BadInputRun : public ::testing::TestWithParam<BadInput> {};

// Sets out the BBS of a row: the node file in the BBS directory (or, for the long SFPATH that
// names it, in the directory its first 127 characters name) and NEWS/.
Environment set_out(const BadInput& row, const ScratchDirectory& bbs) {
  Environment environment = row.environment;
  std::string node_directory = row.node_directory;
  if (std::string(row.what).find("first 127") != std::string::npos) {
    const std::string directory = directory_of_127(bbs);
    std::filesystem::create_directories(directory);
    std::ofstream(directory + "/SFNODE.DAT", std::ios::binary) << node_record_with(node_directory);
    environment.push_back({"SFPATH", directory + "/and/173/more/characters/" + std::string(148, 'z')});
  } else {
    bbs.write("SFNODE.DAT", node_record_with(node_directory));
  }
  bbs.write("NEWS/.keep", "");
  if (row.setup) row.setup(bbs);
  return environment;
}

TEST_P(BadInputRun, GivesItsDefinedResultAndNoControlReachesTheTerminal) {
  const BadInput& row = GetParam();
  {
    ScratchDirectory bbs;
    const Environment environment = set_out(row, bbs);
    std::vector<std::string> command = {kavorn_binary()};
    command.insert(command.end(), row.arguments.begin(), row.arguments.end());
    TerminalSession session({bbs.path, environment, command, {}, 80, 25, {}});
    for (const Stage& stage : row.stages) {
      session.send_bytes(stage.keys);
      if (!stage.wait_for.empty()) {
        ASSERT_TRUE(session.wait_for_text(stage.wait_for)) << session.picture();
      }
      const std::string screen = session.joined();
      for (const std::string& text : stage.shown)
        EXPECT_NE(screen.find(text), std::string::npos) << "not shown: " << text << "\n" << session.picture();
    }
    EXPECT_EQ(session.exit_status(5000), row.status) << session.picture();
    const std::string screen = session.joined();
    for (const std::string& text : row.shown_at_end)
      EXPECT_NE(screen.find(text), std::string::npos) << "not shown: " << text << "\n" << session.picture();
    EXPECT_EQ(session.pane_value("#{pane_title}").find("PWNED"), std::string::npos) << "the terminal was retitled";
    expect_terminal_as_found(session);
    for (const auto& [name, piece] : row.files) {
      std::ifstream in(bbs.path / name, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(bytes.find(piece), std::string::npos) << name << " lacks its piece";
    }
  }
  // The same run with its keys through a pipe: none of the text's sequences is in what goes out.
  ScratchDirectory bbs;
  const Environment environment = set_out(row, bbs);
  std::string keys;
  for (const Stage& stage : row.stages) keys += stage.keys;
  std::vector<std::string> command = {kavorn_binary()};
  command.insert(command.end(), row.arguments.begin(), row.arguments.end());
  const PipedOutcome piped = run_piped(bbs.path, command, keys, environment, 10000);
  for (const std::string& raw : {std::string("\x1b]"), std::string("\x1b[6n"),
                                 std::string("\x1b\\"), std::string("\xC2\x9B"), std::string("\x1bP")})
    EXPECT_EQ(piped.output.find(raw), std::string::npos) << "a raw sequence reached the terminal";
}

INSTANTIATE_TEST_SUITE_P(EachInput, BadInputRun, ::testing::ValuesIn(rows()), numbered_row_name<BadInput>);

}  // namespace
