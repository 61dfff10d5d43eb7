// kavorn-node as a sysop runs it: the node file it writes, its messages and
// its exit status, and that kavorn finds the newsletter directory in the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "settings/dos_names.h"
#include "settings/node_record.h"
#include "support/needed_tools.h"
#include "support/test_run.h"

namespace {

struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs kavorn-node with `arguments` in directory `cwd`, capturing both outputs.
CommandResult run_node(const std::vector<std::string>& arguments, const std::filesystem::path& cwd) {
  TempDir capture;
  const std::string out_path = capture.file("out");
  const std::string err_path = capture.file("err");
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    // A cross build's kavorn-node runs under the emulator ("qemu-arm -L /usr/arm-linux-gnueabihf").
    std::vector<std::string> words;
    const std::string emulator = KAVORN_EMULATOR;
    for (std::size_t at = 0, end = 0; at < emulator.size(); at = end + 1) {
      end = std::min(emulator.find(' ', at), emulator.size());
      if (end > at) words.push_back(emulator.substr(at, end - at));
    }
    words.push_back(KAVORN_NODE_BINARY);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  CommandResult result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

// The node file that holds `text` as its newsletter directory, all else 0.
std::string node_file_with(const std::string& text) {
  std::string record(512, '\0');
  record[47] = static_cast<char>(text.size());
  record.replace(48, text.size(), text);
  return record;
}

const std::string kTooLongEnd = " bytes with its trailing backslash; a node file holds at most 255\n";

TEST(NodeCommand, StoresTheDirectoryTheHostPackagesWay) {
  struct Case {
    std::string directory;
    std::string stored;
  };
  const std::string long_name(253, 'n');
  const std::vector<Case> cases = {
      {"", ""},                                    // 0 bytes: the bulletins go to the starting directory
      {"/", "\\"},                                 // 1 byte
      {"NEWS", "NEWS\\"},                          // the separator is added
      {"NEWS\\", "NEWS\\"},                        // and not doubled
      {"/srv/bbs/news", "\\srv\\bbs\\news\\"},     // forward slashes become backslashes
      {"C:\\BBS\\NEWS/", "C:\\BBS\\NEWS\\"},       // drive letters as given
      {"N" + long_name, "N" + long_name + "\\"},   // 254 bytes and the separator: 255
      {long_name + "n\\", long_name + "n\\"},      // 255 bytes already ending in one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("directory \"" + c.directory + "\" (" + std::to_string(c.directory.size()) + " bytes)");
    TempDir bbs;
    // (Stored as given whether the directory exists or not: that is looked at below.)
    const CommandResult r = run_node({"--no-check", c.directory}, bbs.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "SFNODE.DAT: newsletter directory " + c.stored + "\n");
    EXPECT_EQ(read_file(bbs.file("SFNODE.DAT")), node_file_with(c.stored));
  }
}

// An absolute newsletter directory that is not there would be found missing only once the sysop has
// typed the newsletter (run-time error 3): it is refused, naming it, unless --no-check. A relative one
// counts from where kavorn starts, and a drive's from KAVORN_DRIVE_X there: neither can be judged here.
TEST(NodeCommand, RefusesAnAbsoluteDirectoryThatDoesNotExist) {
  TempDir bbs;
  std::filesystem::create_directories(bbs.path / "Srv" / "News");
  const std::string root = bbs.path.string();
  const auto refusal = [](const std::string& directory) {
    return "kavorn-node: the directory " + directory +
           " does not exist (kavorn would stop with run-time error 003 when it writes the bulletins); make it "
           "first (mkdir -p " + directory + "), or give --no-check to write the node file all the same\n";
  };
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"missing", {root + "/NEWS"}, 1, refusal(root + "/NEWS")},
      {"missing two levels down", {root + "/bbs/NEWS"}, 1, refusal(root + "/bbs/NEWS")},
      {"missing, written with backslashes", {root + "\\NEWS"}, 1, refusal(root + "\\NEWS")},
      {"missing, --no-check", {"--no-check", root + "/NEWS"}, 0, ""},
      {"there", {root + "/Srv/News"}, 0, ""},
      {"there in another letter case, as kavorn finds it", {root + "/srv/NEWS/"}, 0, ""},
      {"relative: not checked", {"NEWS"}, 0, ""},
      {"on a DOS drive: not checked", {"C:\\NOWHERE\\NEWS"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandResult r = run_node(c.arguments, bbs.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(std::filesystem::exists(bbs.file("SFNODE.DAT")), c.status == 0);
    std::filesystem::remove(bbs.file("SFNODE.DAT"));
  }
}

TEST(NodeCommand, RefusesADirectoryTextOver255Bytes) {
  const std::string name(255, 'n');
  const std::vector<std::string> directories = {name, name + "\\", name + "/x"};
  const std::vector<std::string> sizes = {"256", "256", "258"};
  for (std::size_t i = 0; i < directories.size(); ++i) {
    SCOPED_TRACE("directory of " + std::to_string(directories[i].size()) + " bytes");
    TempDir bbs;
    const CommandResult r = run_node({directories[i]}, bbs.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kavorn-node: the directory text is " + sizes[i] + kTooLongEnd);
    EXPECT_FALSE(std::filesystem::exists(bbs.file("SFNODE.DAT")));
  }
}

TEST(NodeCommand, KeepsAnExistingNodeFileUnlessForced) {
  TempDir bbs;
  write_file(bbs.file("SFNODE.DAT"), "the host package's own node data");
  chmod(bbs.file("SFNODE.DAT").c_str(), 0640);

  const CommandResult kept = run_node({"NEWS"}, bbs.path);
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.out, "");
  EXPECT_EQ(kept.err, "kavorn-node: SFNODE.DAT already exists; give --force to replace it\n");
  EXPECT_EQ(read_file(bbs.file("SFNODE.DAT")), "the host package's own node data");

  const CommandResult replaced = run_node({"--force", "NEWS"}, bbs.path);
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(replaced.err, "");
  EXPECT_EQ(read_file(bbs.file("SFNODE.DAT")), node_file_with("NEWS\\"));
  struct stat st;
  ASSERT_EQ(stat(bbs.file("SFNODE.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bbs.path), {}), 1);  // no temporary left
}

TEST(NodeCommand, WritesTheFileNamed) {
  TempDir bbs;
  std::filesystem::create_directory(bbs.path / "host");
  const CommandResult r = run_node({"NEWS", "host/NODE.DAT"}, bbs.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "host/NODE.DAT: newsletter directory NEWS\\\n");
  EXPECT_EQ(read_file(bbs.file("host/NODE.DAT")), node_file_with("NEWS\\"));
  EXPECT_FALSE(std::filesystem::exists(bbs.file("SFNODE.DAT")));

  const CommandResult missing = run_node({"NEWS", "nowhere/SFNODE.DAT"}, bbs.path);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "kavorn-node: can't create nowhere/SFNODE.DAT: No such file or directory\n");
}

TEST(NodeCommand, CommandLine) {
  const std::string usage = "Usage: kavorn-node [--force] [--no-check] DIR [FILE]\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{}, 2, usage + "kavorn-node: no directory given\n"},
      {{"NEWS", "SFNODE.DAT", "more"}, 2, usage + "kavorn-node: too many arguments\n"},
      {{"--overwrite", "NEWS"}, 2, usage + "kavorn-node: unknown option --overwrite\n"},
      {{"--force"}, 2, usage + "kavorn-node: no directory given\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += " " + a;
    SCOPED_TRACE("kavorn-node" + shown);
    TempDir bbs;
    const CommandResult r = run_node(c.arguments, bbs.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(bbs.file("SFNODE.DAT")));
  }

  TempDir bbs;
  const CommandResult dashed = run_node({"--", "-news"}, bbs.path);
  EXPECT_EQ(dashed.status, 0);
  EXPECT_EQ(read_file(bbs.file("SFNODE.DAT")), node_file_with("-news\\"));

  const CommandResult help = run_node({"--help"}, bbs.path);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
  EXPECT_NE(help.out.find("  --force      replace FILE when it exists (it is kept otherwise)\n"), std::string::npos);
  EXPECT_NE(help.out.find("  --no-check   write FILE even when the absolute DIR does not exist yet\n"), std::string::npos);

  const CommandResult version = run_node({"--version"}, bbs.path);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out, "kavorn-node 2.4\n");
}

// The file kavorn-node writes is one kavorn reads: the directory comes back
// as stored, and naming a bulletin in it reaches the host directory given.
TEST(NodeCommand, KavornFindsTheNewsletterDirectoryInIt) {
  TempDir bbs;
  const std::string news = (bbs.path / "NEWS").string();
  std::filesystem::create_directory(news);
  ASSERT_EQ(run_node({news}, bbs.path).status, 0);
  TestRun t;
  setenv("SFPATH", bbs.path.c_str(), 1);
  EXPECT_EQ(t.status_of([&] { read_host_node_data(t.run.console, t.run.setup); }), -1);
  unsetenv("SFPATH");
  std::string stored = news + "\\";
  for (char& c : stored)
    if (c == '/') c = '\\';
  EXPECT_EQ(t.run.setup.newsletter_directory.str(), stored);
  const DosPlace bulletin = find_dos_place(t.run.setup.newsletter_directory.str() + "ZAZOVURO.BBS", NameText::kCp437, AT_FDCWD);
  EXPECT_EQ(std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(bulletin.directory.fd)), news);
  EXPECT_EQ(bulletin.created, "ZAZOVURO.BBS");
}

}  // namespace

// The node file reaches the disk before it takes the old one's place, and its directory entry after:
// after a power cut the node file is the old one or the new one, whole.
TEST(NodeCommand, SyncsTheFileBeforeItsRenameAndTheDirectoryAfter) {
  if (!tool_on_path("strace")) GTEST_SKIP() << tool_not_found("strace");
  struct Case {
    const char* what;
    std::string arguments;
    std::string calls;
  };
  const Case cases[] = {
      {"a new node file", "NEWS", "fsync fsync "},
      {"a node file replaced", "--force NEWS", "fsync rename fsync "},
  };
  TempDir bbs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // (The leak check of a build with the sanitizers can't run under strace.)
    const std::string trace = bbs.file("trace");
    const std::string command = "cd '" + bbs.path.string() + "' && strace -qq -o '" + trace +
                                "' -e trace=fsync,rename,renameat,renameat2 -E ASAN_OPTIONS=detect_leaks=0 " + KAVORN_NODE_BINARY + " " +
                                c.arguments + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string calls;
    std::istringstream lines(read_file(trace));
    for (std::string line; std::getline(lines, line);)
      if (line.find('(') != std::string::npos) calls += line.substr(0, line.find('(')) + " ";
    EXPECT_EQ(calls, c.calls);
    std::filesystem::remove(trace);
  }
}

// DIR is typed as UTF-8 and stored in code page 437, which kavorn turns back into the same name.
TEST(NodeCommand, StoresTheDirectoryInCodePage437) {
  TempDir bbs;
  const CommandResult stored = run_node({"Nachrichten-\xC3\x84"}, bbs.path);
  EXPECT_EQ(stored.status, 0) << stored.err;
  EXPECT_EQ(stored.out, "SFNODE.DAT: newsletter directory Nachrichten-\xC3\x84\\\n");
  EXPECT_EQ(read_file(bbs.file("SFNODE.DAT")), node_file_with("Nachrichten-\x8E\\"));

  TempDir other;
  const CommandResult refused = run_node({"news-\xE2\x82\xAC"}, other.path);  // the euro sign
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kavorn-node: the directory news-\xE2\x82\xAC holds a character a DOS name can't hold\n");
  EXPECT_FALSE(std::filesystem::exists(other.file("SFNODE.DAT")));
}
