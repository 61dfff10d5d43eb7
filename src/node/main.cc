// kavorn-node: writes a host node file whose newsletter directory is DIR.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "node/node_file.h"

namespace {

constexpr const char* kUsage = "Usage: kavorn-node [--force] DIR [FILE]\n";

constexpr const char* kHelp =
    "Usage: kavorn-node [--force] DIR [FILE]\n"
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
    "  --force   replace FILE when it exists (it is kept otherwise)\n"
    "  --help    show this help and end\n"
    "\n"
    "Exit status: 0 when the file was written, 1 when it was not, 2 for a\n"
    "command line it does not understand.\n";

// Says what went wrong on standard error and gives the status to end with.
int complain(const std::string& message, int status) {
  // Adds the program name and the newline, so messages carry neither.
  std::fprintf(stderr, "kavorn-node: %s\n", message.c_str());
  return status;
}

}  // namespace

// Arguments are read left to right and the first decisive one wins: --help before an unknown
// option ends with 0, after it with 2. Options may also follow operands. Nothing is written until
// the directory text has passed every check.
int main(int argc, char** argv) {
  bool replace = false;
  bool options_done = false;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!options_done && argument == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (!options_done && argument == "--force") {
      replace = true;
    } else if (!options_done && argument == "--") {
      // From here on even a name with a leading dash is an operand, so "-- --force" names a
      // directory called --force.
      options_done = true;
    } else if (!options_done && argument.size() > 1 && argument[0] == '-') {
      std::fputs(kUsage, stderr);
      return complain("unknown option " + std::string(argument), 2);
    } else {
      // A lone "-" and an empty argument land here too; the latter is how an empty DIR is given.
      operands.emplace_back(argument);
    }
  }
  if (operands.empty() || operands.size() > 2) {
    std::fputs(kUsage, stderr);
    return complain(operands.empty() ? "no directory given" : "too many arguments", 2);
  }
  // Kept beside the converted text because the closing message prints this UTF-8 form: NEWS/DOORS
  // is shown as NEWS\DOORS\.
  const std::string shown = stored_directory_text(operands[0]);
  const std::optional<std::string> stored = cp437_directory_text(shown);
  if (!stored) return complain("the directory " + operands[0] + " holds a character a DOS name can't hold", 1);
  const std::string& text = *stored;
  // Counts code page 437 bytes, after conversion, so an accented letter of two UTF-8 bytes counts
  // once. With the added backslash, 254 characters still fit. This must come before
  // node_record_of, which keeps the length in one byte, where 256 would become 0.
  if (text.size() > kNodeDirectoryLimit)
    return complain("the directory text is " + std::to_string(text.size()) +
                        " bytes with its trailing backslash; a node file holds at most 255",
                    1);
  const std::string path = operands.size() == 2 ? operands[1] : "SFNODE.DAT";
  // An empty result means success; an existing file without --force comes back as a reason and
  // ends with 1.
  const std::string failed = write_node_file(path, node_record_of(text), replace);
  if (!failed.empty()) return complain(failed, 1);
  std::printf("%s: newsletter directory %s\n", path.c_str(), shown.c_str());
  return 0;
}
