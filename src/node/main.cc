// kavorn-node: writes a host node file whose newsletter directory is DIR.
#include <fcntl.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/version.h"
#include "node/node_file.h"
#include "settings/dos_names.h"

namespace {

constexpr const char* kUsage = "Usage: kavorn-node [--force] [--no-check] DIR [FILE]\n";

constexpr const char* kHelp =
    "Usage: kavorn-node [--force] [--no-check] DIR [FILE]\n"
    "Writes a 512-byte host node file, FILE (SFNODE.DAT in the current\n"
    "directory by default), whose newsletter directory is DIR, so that kavorn\n"
    "can be tried on a BBS directory of your own.\n"
    "\n"
    "DIR is stored the host package's way: each / becomes \\ and a trailing \\\n"
    "is added when missing (kavorn turns \\ back into / when it opens files),\n"
    "its characters in code page 437, the host package's character set.\n"
    "An empty DIR stores an empty directory: the bulletins then go to the\n"
    "directory kavorn is started from. The stored text may be 255 bytes at most.\n"
    "Every other byte of the record is 0: do not point kavorn-node at a real\n"
    "BBS's node file.\n"
    "\n"
    "An absolute DIR must be a directory that exists (found in any letter case,\n"
    "as kavorn finds it); a relative DIR, which counts from the directory kavorn\n"
    "starts in, and one on a DOS drive (C:\\...) are not checked.\n"
    "\n"
    "  --force      replace FILE when it exists (it is kept otherwise)\n"
    "  --no-check   write FILE even when the absolute DIR does not exist yet\n"
    "  --help       show this help and end\n"
    "  --version    show the version and end\n"
    "\n"
    "Exit status: 0 when the file was written, 1 when it was not, 2 for a\n"
    "command line it does not understand.\n";

// Says what went wrong on standard error and gives the status to end with.
int complain(const std::string& message, int status) {
  std::fprintf(stderr, "kavorn-node: %s\n", message.c_str());
  return status;
}

// Why kavorn could not write its bulletins into the stored directory `text` (code page 437, with its
// backslashes), or "" when it is a directory or can't be judged from here. Only an absolute directory
// is looked at: a relative one counts from where kavorn starts, a drive's from KAVORN_DRIVE_X there.
std::string directory_problem(const std::string& text, const std::string& typed) {
  if (text.empty() || text[0] != '\\') return "";
  // Only the error code is wanted; the opened descriptor closes itself when `directory` goes out
  // of scope.
  const DosDirectory directory = open_dos_directory(text, NameText::kCp437, AT_FDCWD);
  if (directory.dos_error == 0) return "";
  const std::string what = directory.dos_error == 5 ? " can't be opened" : " does not exist";
  // The error number is padded to three digits: 3 is shown as 003 and 15 as 015.
  return "the directory " + typed + what + " (kavorn would stop with run-time error " +
         (directory.dos_error < 10 ? "00" : "0") + std::to_string(directory.dos_error) +
         " when it writes the bulletins); make it first (mkdir -p " + typed +
         "), or give --no-check to write the node file all the same";
}

}  // namespace

int main(int argc, char** argv) {
  bool replace = false;
  bool check = true;
  bool options_done = false;
  std::vector<std::string> operands;
  // Arguments are taken left to right and options may stand before, between or after the operands.
  // --help and --version end the program where they are met, so an unknown option ahead of them is
  // reported instead.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!options_done && argument == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (!options_done && argument == "--version") {
      std::printf("kavorn-node %s\n", std::string(kProgramVersion).c_str());
      return 0;
    }
    if (!options_done && argument == "--force") {
      replace = true;
    } else if (!options_done && argument == "--no-check") {
      check = false;
    } else if (!options_done && argument == "--") {
      // From here on everything is an operand, which lets a directory whose name begins with a
      // dash be given.
      options_done = true;
    } else if (!options_done && argument.size() > 1 && argument[0] == '-') {
      // A lone "-" and an empty argument don't come here: both are operands, and an empty DIR is a
      // valid choice.
      std::fputs(kUsage, stderr);
      return complain("unknown option " + std::string(argument), 2);
    } else {
      operands.emplace_back(argument);
    }
  }
  if (operands.empty() || operands.size() > 2) {
    std::fputs(kUsage, stderr);
    return complain(operands.empty() ? "no directory given" : "too many arguments", 2);
  }
  // Two forms of the directory are kept: `shown` stays in the encoding it was typed in, for the
  // closing message, while `stored` holds the code page 437 bytes that go into the record.
  const std::string shown = stored_directory_text(operands[0]);
  const std::optional<std::string> stored = cp437_directory_text(shown);
  if (!stored) return complain("the directory " + operands[0] + " holds a character a DOS name can't hold", 1);
  const std::string& text = *stored;
  // The limit counts converted bytes: é takes two in UTF-8 but one in code page 437. This test
  // must come before node_record_of, which checks nothing itself: it narrows the size to one byte,
  // so 256 would be stored as length 0.
  if (text.size() > kNodeDirectoryLimit)
    return complain("the directory text is " + std::to_string(text.size()) +
                        " bytes with its trailing backslash; a node file holds at most 255",
                    1);
  // Done before anything is written, so a refused directory leaves no new file behind and an old
  // one untouched.
  if (check) {
    const std::string problem = directory_problem(text, operands[0]);
    if (!problem.empty()) return complain(problem, 1);
  }
  const std::string path = operands.size() == 2 ? operands[1] : "SFNODE.DAT";
  // Without --force an existing file makes this fail with a reason, and the status is 1.
  const std::string failed = write_node_file(path, node_record_of(text), replace);
  if (!failed.empty()) return complain(failed, 1);
  std::printf("%s: newsletter directory %s\n", path.c_str(), shown.c_str());
  return 0;
}
