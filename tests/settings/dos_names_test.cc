// Finding DOS names on a disk whose names have letter case, and naming new files the DOS way.
#include "settings/dos_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/test_run.h"

namespace {

namespace fs = std::filesystem;

// A BBS disk as sysops have it: directories and files in lower or mixed case.
struct Disk {
  TempDir dir;
  Disk() {
    fs::create_directories(dir.path / "sf" / "news");
    write_file(dir.file("sf/news/zazovuro.bbs"), "old");
    // These three names differ in case alone, so the disk needs a case-sensitive file system. In
    // byte order capitals come first: ABc, AbC, aBC.
    for (const char* variant : {"aBC", "AbC", "ABc"}) write_file(dir.file(std::string("sf/") + variant), variant);
    write_file(dir.file("sf/plain"), "a file, not a directory");
    fs::create_directory(dir.path / "sf" / "\xC3\x84");  // the directory Ä
    // The target is relative to the directory that holds the link, so it leads to sf/news wherever
    // the temporary directory lies.
    fs::create_directory_symlink("sf/news", dir.path / "linked");
  }
};

// The host path of an opened directory, to say which one the resolver reached.
std::string directory_path(int fd) {
  // With an error code read_symlink doesn't throw. A descriptor that isn't open gives an empty
  // string, which then fails the comparison.
  std::error_code ignored;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored).string();
}

}  // namespace

// Error 2 means that only the last name is missing, and its directory is still handed back open.
// Error 3 covers a directory on the way that is missing or is a file. The name for a new file is
// in capitals even where a file was found.
TEST(DosNames, FindsEachComponentInAnyLetterCase) {
  struct Case {
    const char* what;
    // A std::string with an explicit length can hold a NUL: the rows with 21 keep the bytes behind
    // it, which a plain literal would lose.
    std::string dos_path;
    NameText text;
    int dos_error;
    std::string directory;  // below the disk; empty when it can't be reached
    std::string on_disk;
    std::string created;
  };
  const Case cases[] = {
      {"exact names", "sf/news/zazovuro.bbs", NameText::kHost, 0, "sf/news", "zazovuro.bbs", "ZAZOVURO.BBS"},
      {"other case, backslash separators", "SF\\NEWS\\ZAZOVURO.BBS", NameText::kCp437, 0, "sf/news", "zazovuro.bbs",
       "ZAZOVURO.BBS"},
      {"several case variants: the first in byte order", "SF\\abc", NameText::kCp437, 0, "sf", "ABc", "ABC"},
      {"an exact name is taken before its case variants", "SF\\AbC", NameText::kCp437, 0, "sf", "AbC", "ABC"},
      {"a missing last component", "SF\\NEWS\\news.clr", NameText::kCp437, 2, "sf/news", "", "NEWS.CLR"},
      {"a missing middle component", "SF\\GONE\\ZAZOVURO.BBS", NameText::kCp437, 3, "", "", ""},
      {"a file where a directory is needed", "SF\\PLAIN\\ZAZOVURO.BBS", NameText::kCp437, 3, "", "", ""},
      {"a symbolic link on the way", "LINKED\\ZAZOVURO.BBS", NameText::kCp437, 0, "sf/news", "zazovuro.bbs",
       "ZAZOVURO.BBS"},
      {"code page 437 names are UTF-8 on disk", "SF\\\x8E\\NEWS\x8E.BBS", NameText::kCp437, 2, "sf/\xC3\x84", "",
       "NEWS\xC3\x84.BBS"},
      {"NUL in a directory", std::string("SF\\NE\0WS\\ZAZOVURO.BBS", 21), NameText::kCp437, 3, "", "", ""},
      {"NUL in the last name", std::string("SF\\NEWS\\ZAZ\0OVURO.BBS", 21), NameText::kCp437, 3, "sf/news", "", ""},
      {"doubled separators", "SF\\\\NEWS\\ZAZOVURO.BBS", NameText::kCp437, 0, "sf/news", "zazovuro.bbs",
       "ZAZOVURO.BBS"},
  };
  Disk disk;
  // Paths without a drive start at this descriptor, so the test never has to change the current
  // directory.
  const UniqueFd root(open(disk.dir.path.c_str(), O_RDONLY | O_DIRECTORY));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DosPlace place = find_dos_place(c.dos_path, c.text, root.fd);
    EXPECT_EQ(place.dos_error, c.dos_error);
    EXPECT_EQ(place.on_disk, c.on_disk);
    EXPECT_EQ(place.created, c.created);
    // Decided by the directory and not by the error, since a NUL in the last name gives error 3
    // with sf/news open.
    if (c.directory.empty()) {
      EXPECT_EQ(place.directory.fd, -1);
    } else {
      // The path from /proc has its links resolved, so the expected one must be made canonical
      // too, or a temporary directory behind a link would never match.
      EXPECT_EQ(directory_path(place.directory.fd), fs::canonical(disk.dir.path / c.directory).string());
    }
  }
}

TEST(DosNames, DirectoriesAndDrives) {
  Disk disk;
  const UniqueFd root(open(disk.dir.path.c_str(), O_RDONLY | O_DIRECTORY));
  // A drive letter is mapped to a host directory by its environment variable. C: becomes sf, so
  // "C:News" reaches sf/news, while Q: without a variable gives error 15.
  setenv("KAVORN_DRIVE_C", (disk.dir.path / "sf").c_str(), 1);
  unsetenv("KAVORN_DRIVE_Q");
  struct Case {
    const char* what;
    std::string dos_path;
    int dos_error;
    std::string directory;
  };
  const Case cases[] = {
      {"a drive and a path below its root", "c:\\NEWS\\", 0, "sf/news"},
      {"a drive alone", "C:", 0, "sf"},
      {"a path relative to a drive's directory", "C:News", 0, "sf/news"},
      {"a drive without its variable", "Q:\\NEWS", 15, ""},
      {"a missing directory", "SF\\NEWS\\GONE", 3, ""},
      {"a file as the directory", "SF\\PLAIN", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The text is marked kHost here, and backslashes still separate the components.
    const DosDirectory opened = open_dos_directory(c.dos_path, NameText::kHost, root.fd);
    EXPECT_EQ(opened.dos_error, c.dos_error);
    if (!c.directory.empty()) {
      EXPECT_EQ(directory_path(opened.directory.fd), fs::canonical(disk.dir.path / c.directory).string());
    }
  }
  // The environment is shared by the whole process, so the drive must not stay set for later
  // tests. The EXPECT checks above don't leave the function, so a failed case still gets here.
  unsetenv("KAVORN_DRIVE_C");
}
