// The drop files a BBS writes for a door, and the callers they describe: both formats, the short
// and long DOOR.SYS, LF and CR LF, any letter case, missing lines, nonsense numbers, a connection
// that is not open; and who may use the door.
#include "door/drop_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/door_access.h"
#include "support/test_run.h"

namespace {

// A drop file's lines joined with `end`.
std::string lines(const std::vector<std::string>& text, const std::string& end = "\r\n") {
  std::string out;
  // The last line gets its ending too, so two lines "a" and "b" become "a\r\nb\r\n", and an empty
  // list gives an empty file.
  for (const std::string& line : text) out += line + end;
  return out;
}

std::vector<std::string> door32(const std::string& comm, const std::string& handle, const std::string& minutes,
                                const std::string& emulation) {
  // The position is the line number the faults name: comm type on 1, handle of the connection on
  // 2, caller's name on 6, minutes on 9 and emulation on 10.
  return {comm, handle, "38400", "The Lantern Room", "7", "Mara Quill", "mq", "255", minutes, emulation, "1"};
}

// DOOR.SYS, 31 lines, or the long form of 52 with the handle on line 36.
std::vector<std::string> door_sys(const std::string& seconds, const std::string& minutes, const std::string& graphics,
                                  const std::string& page, bool long_form) {
  std::vector<std::string> text(long_form ? 52 : 31, "0");
  text[0] = "COM0:";
  text[9] = "Mara Quill";
  text[17] = seconds;
  text[18] = minutes;
  text[19] = graphics;
  text[20] = page;
  if (long_form) text[35] = "mq";
  return text;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The stream is a temporary, so the file is flushed and closed when the statement ends and can
  // be read straight away. Binary mode keeps the line ends exactly as the case gives them.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(DropFile, BothFormatsAreReadWhateverTheirLineEndsAndTheCaseOfTheirNames) {
  // A real socket is needed because a DOOR32.SYS with comm type 2 is refused unless its handle is
  // an open socket. Both ends stay open until every case has been read.
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const std::string open_socket = std::to_string(sockets[0]);
  // The socket is -1 unless the comm type is 2, the handle is empty for the short DOOR.SYS, which
  // has no line for it, and the page is 0 for DOOR32.SYS, which gives no page length.
  struct Case {
    const char* what;
    const char* name;
    std::string text;
    bool door32;
    int socket;
    const char* handle;
    long seconds;
    bool ansi;
    int page;
  };
  const Case cases[] = {
      {"DOOR32.SYS local, CR LF", "DOOR32.SYS", lines(door32("0", "0", "30", "1")), true, -1, "mq", 1800, true, 0},
      {"door32.sys telnet, LF", "door32.sys", lines(door32("2", open_socket, "5", "1"), "\n"), true, sockets[0], "mq", 300, true, 0},
      {"Door32.Sys serial", "Door32.Sys", lines(door32("1", "3", "1", "4")), true, -1, "mq", 60, true, 0},
      {"DOOR32.SYS ASCII-only", "DOOR32.SYS", lines(door32("0", "0", "30", "0")), true, -1, "mq", 1800, false, 0},
      {"DOOR32.SYS without the node line", "DOOR32.SYS", lines({"0", "0", "1", "b", "1", "Mara Quill", "mq", "1", "9", "1"}), true, -1, "mq", 540, true, 0},
      {"DOOR.SYS short, seconds", "DOOR.SYS", lines(door_sys("5400", "90", "GR", "25", false)), false, -1, "", 5400, true, 25},
      {"door.sys long, LF", "door.sys", lines(door_sys("61", "1", "GR", "50", true), "\n"), false, -1, "mq", 61, true, 50},
      {"DOOR.SYS minutes without seconds", "Door.Sys", lines(door_sys("", "2", "gr", "24", false)), false, -1, "", 120, true, 24},
      {"DOOR.SYS no graphics", "DOOR.SYS", lines(door_sys("60", "1", "NG", "25", false)), false, -1, "", 60, false, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.path / c.name, c.text);
    DropFile drop;
    // The same file is read twice, once by its own path and once through its directory. Both must
    // end in the same values and the same full path, whatever the case of the name on disk.
    for (const std::filesystem::path& given : {dir.path / c.name, dir.path}) {
      const std::optional<std::string> fault = read_drop_file(given.string(), drop);
      // An empty optional means success. Turning it into "" makes a failure print the fault
      // itself.
      ASSERT_EQ(fault.value_or(""), "") << given;
      EXPECT_EQ(drop.door32, c.door32);
      EXPECT_EQ(drop.socket, c.socket);
      EXPECT_EQ(drop.real_name, "Mara Quill");
      EXPECT_EQ(drop.handle, c.handle);
      EXPECT_EQ(drop.seconds_left, c.seconds);
      EXPECT_EQ(drop.ansi, c.ansi);
      EXPECT_EQ(drop.page_length, c.page);
      EXPECT_EQ(drop.path, (dir.path / c.name).string());
    }
  }
  close(sockets[0]);
  close(sockets[1]);
}

TEST(DropFile, ADirectoryIsLookedInForDoor32SysFirst) {
  TempDir dir;
  write_file(dir.path / "door.sys", lines(door_sys("60", "1", "GR", "25", false)));
  write_file(dir.path / "DOOR32.sys", lines(door32("0", "0", "30", "1")));
  DropFile drop;
  // The given path already ends in a slash, and the reported one must not double it. The file's
  // name comes back as it is spelled on disk, "DOOR32.sys".
  ASSERT_EQ(read_drop_file(dir.path.string() + "/", drop).value_or(""), "");
  EXPECT_TRUE(drop.door32);
  EXPECT_EQ(drop.path, dir.path.string() + "/DOOR32.sys");
  std::filesystem::remove(dir.path / "DOOR32.sys");
  // The same drop object is filled again, so door32 has to go from true back to false and not keep
  // the value of the first read.
  ASSERT_EQ(read_drop_file(dir.path.string(), drop).value_or(""), "");
  EXPECT_FALSE(drop.door32);
}

TEST(DropFile, AFileThatCantBeUsedIsOneLineNamingTheFileAndTheLine) {
  TempDir dir;
  const std::string at32 = (dir.path / "DOOR32.SYS").string(), at = (dir.path / "DOOR.SYS").string();
  struct Case {
    const char* name;
    std::string text;
    std::string fault;
  };
  std::vector<std::string> short32 = door32("0", "0", "30", "1");
  short32.resize(8);
  std::vector<std::string> short_sys = door_sys("60", "1", "GR", "25", false);
  short_sys.resize(19);
  const Case cases[] = {
      {"DOOR32.SYS", lines(short32), "kavorn: " + at32 + ":9: the line is missing"},
      {"DOOR32.SYS", "", "kavorn: " + at32 + ":1: the line is missing"},
      {"DOOR32.SYS", lines(door32("telnet", "0", "30", "1")), "kavorn: " + at32 + ":1: the comm type is not 0, 1 or 2"},
      {"DOOR32.SYS", lines(door32("3", "0", "30", "1")), "kavorn: " + at32 + ":1: the comm type is not 0, 1 or 2"},
      {"DOOR32.SYS", lines(door32("2", "x7", "30", "1")), "kavorn: " + at32 + ":2: the comm handle is not a number"},
      {"DOOR32.SYS", lines(door32("2", "987", "30", "1")), "kavorn: " + at32 + ":2: the connection 987 is not an open socket"},
      {"DOOR32.SYS", lines(door32("2", "0", "30", "1")), "kavorn: " + at32 + ":2: the connection 0 is not an open socket"},
      {"DOOR32.SYS", lines(door32("0", "0", "-5", "1")), "kavorn: " + at32 + ":9: the minutes left are not a number"},
      {"DOOR32.SYS", lines(door32("0", "0", "99999999999999999999", "1")), "kavorn: " + at32 + ":9: the minutes left are not a number"},
      {"DOOR32.SYS", lines(door32("0", "0", "30", "ANSI")), "kavorn: " + at32 + ":10: the emulation is not 0 to 4"},
      {"DOOR.SYS", lines(short_sys), "kavorn: " + at + ":20: the line is missing"},
      {"DOOR.SYS", lines(door_sys("1.5", "1", "GR", "25", false)), "kavorn: " + at + ":18: the seconds left are not a number"},
      {"DOOR.SYS", lines(door_sys("", "lots", "GR", "25", false)), "kavorn: " + at + ":19: the minutes left are not a number"},
      {"DOOR.SYS", lines(door_sys("60", "1", "color", "25", false)), "kavorn: " + at + ":20: the graphics are not GR, NG, 7E or RIP"},
      {"DOOR.SYS", lines(door_sys("60", "1", "GR", "", false)), "kavorn: " + at + ":21: the page length is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The cases share one directory, so both names are cleared before each one. Removing a file
    // that isn't there only returns false.
    std::filesystem::remove(dir.path / "DOOR32.SYS");
    std::filesystem::remove(dir.path / "DOOR.SYS");
    write_file(dir.path / c.name, c.text);
    DropFile drop;
    EXPECT_EQ(read_drop_file((dir.path / c.name).string(), drop).value_or(""), c.fault);
  }
  DropFile drop;
  EXPECT_EQ(read_drop_file((dir.path / "none.sys").string(), drop).value_or(""),
            "kavorn: " + (dir.path / "none.sys").string() + ": No such file or directory");
  // The last case wrote DOOR.SYS and had already cleared DOOR32.SYS, so removing this one file
  // leaves neither name for the directory search to find.
  std::filesystem::remove(dir.path / "DOOR.SYS");
  EXPECT_EQ(read_drop_file(dir.path.string(), drop).value_or(""),
            "kavorn: " + dir.path.string() + ": no DOOR32.SYS or DOOR.SYS in this directory");
}

TEST(DoorAccess, OnlyTheSysopGetsIn) {
  // A null sysop or users stands for a setting that is not there, which differs from one that is
  // empty or blank.
  struct Case {
    const char* real_name;
    const char* handle;
    const char* sysop;
    const char* users;
    bool in;
  };
  // Either the real name or the handle may match, with outer spaces and letter case ignored, but
  // the whole name has to agree: "Mara" and "Mara Quill" fail both ways round. An empty name
  // matches nothing, not even a blank setting or the empty entries of " , ,". The users list is
  // split at commas and is enough without a sysop, as the "guest" row shows.
  const Case cases[] = {
      {"Mara Quill", "mq", "Mara Quill", nullptr, true},
      {"  mara QUILL ", "", "MARA quill  ", nullptr, true},
      {"Someone", "The Keeper", "the keeper", nullptr, true},
      {"Mara Quill", "mq", "Mara", nullptr, false},
      {"Mara", "mq", "Mara Quill", nullptr, false},
      {"Mara Quill", "mq", nullptr, nullptr, false},
      {"", "", "", nullptr, false},
      {"", "", "  ", " , ,", false},
      {"Guest", "", "Mara Quill", "Ola Brenn, guest ,Tam", true},
      {"Guest", "", "Mara Quill", "Ola Brenn,Tam", false},
      {"Guest", "", nullptr, "guest", true},
      // The whole setting, not its 30-character cut.
      {"Bartholomew Quintus Fairweather", "", "Bartholomew Quintus Fairweather III", nullptr, false},
      {"Bartholomew Quintus Fairweather III", "", "Bartholomew Quintus Fairweather III", nullptr, true},
      // A name in code page 437 and the same name in UTF-8.
      {"Jos\x82 M\x81ller", "", "José Müller", nullptr, true},
      {"José Müller", "", "José Müller", nullptr, true},
      {"Jos? M?ller", "", "José Müller", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.real_name) + " / " + c.handle);
    EXPECT_EQ(caller_is_sysop(c.real_name, c.handle, c.sysop, c.users), c.in);
  }
}

}  // namespace
