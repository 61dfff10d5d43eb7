// Whole runs of the program on a BBS directory of its own, driven by arbitrary
// keys through the test backend; when the keys run out the run ends as after
// Ctrl-Break, so every run ends.
//
// Input: three setup bytes, then what they ask for, then the keys.
//   byte 0  bits 0-2  command line: 0-2 none, 3 "Issue7", 4 "NEWS", 5 "news", 6 "/H", 7 two parameters
//           bits 3-5  the newsletter directory in the node record (directory_texts)
//           bits 6-7  SFNODE.DAT: 0-1 one record, 2 three records (the later ones name another
//                     directory), 3 missing (byte 2 odd) or byte 2 times 2 bytes long
//   byte 1  bits 0-1  old bulletin pair: none, both, only the .BBS, only the .CLR
//           bits 2-3  0-1 nothing else, 2 a leftover BBS.TMP, 3 a leftover CLR.TMP
//           bit 4     the .CLR holds the same old newsletters as the .BBS, else its own
//           bits 5-6  KAVORN.CFG: none, eight numbers in varied forms, any bytes, a directory
//           bit 7     the old bulletins are read-only
//   byte 2  the node record's bytes around the directory text
//   then    the old newsletters of each old bulletin: a length byte n, then 4n bytes, or for
//           n = 255 a boundary byte and a place byte that build hundreds of KiB around one of
//           Append's copy block boundaries (old_newsletters_at_a_boundary);
//           the scheme: eight bytes, one per number, or a length byte n and n bytes
//   then    the keys: each byte is a key, except
//           0xFF c k  the key k, c + 1 times
//           0xFE m n  the last m + 1 keys again, n + 1 times
//           at most kMostKeys keys, so one input can cycle the editors, the menu and
//           the preview many times.
//
// After every run: start-up ends as the setup says it must (help, parameter error,
// node file message, run-time error 100 or 106) or goes on to the keys; exactly one
// of the defined ends is on the screen, with its exit status; every text is within
// its capacity and the subject is 30 characters once typed; the colors are those a
// reference reader finds in KAVORN.CFG. Every file under the BBS directory is byte
// for byte what it was, except after a write chosen at the menu: then the pair is
// the bulletins of the run's final values, the old newsletters behind them after
// Append by the copy's line rules, no temporary file of the run is left, and a
// leftover temporary file, a read-only bulletin, a missing directory or an unknown
// drive stops the run with its error number with nothing touched after that point.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/run.h"
#include "app/startup.h"
#include "bulletin/bulletin_files.h"
#include "bulletin/expected_bulletins.h"
#include "console/test_backend.h"
#include "fuzz_support.h"
#include "newsletter_model.h"

namespace {

constexpr std::size_t kMostKeys = 1 << 15;

// The identity settings as the environment gives them, and as start-up must take
// them: in code page 437 (U+2014 is not in it) and cut to 30 characters.
constexpr const char* kSysopSetting = "Marta Velis";
constexpr const char* kBbsSetting = "The Night Owl BBS \xE2\x80\x94 Free Files & Doors!";
constexpr std::string_view kBbsTaken = "The Night Owl BBS ? Free Files";

constexpr std::string_view kLeftover = "an old newsletter left by a run that ended early\r\n";
const std::int16_t kDefaultNumbers[8] = {11, 14, 9, 10, 12, 10, 14, 15};

// A newsletter directory as the node record holds it, and where it leads below the
// BBS directory: the folder the bulletins go in and what their names begin with.
struct DirectoryText {
  std::string text;
  std::string folder;  // relative to the BBS directory; empty for the BBS directory itself
  std::string prefix;  // the directory text's last part when it has no separator at its end
  int dos_error;       // the error that writing the pair stops with; 0 when it can be written
};

std::filesystem::path bbs;  // the BBS directory: SFNODE.DAT, KAVORN.CFG, NEWS\, the starting directory
std::vector<DirectoryText> directory_texts;

void make_directory_texts() {
  directory_texts = {
      {"NEWS\\", "NEWS", "", 0},
      {"Q:\\NEWS\\SUB\\", "NEWS/SUB", "", 0},
      {"", "", "", 0},
      {"NEWS", "", "NEWS", 0},
      {"Q:NEWS\\", "NEWS", "", 0},
      {bbs.string() + "/NEWS/SUB/", "NEWS/SUB", "", 0},
      {"MISSING\\", "", "", 3},
      {"R:\\", "", "", 15},
  };
}

enum class NodeFile { kOneRecord, kThreeRecords, kMissing, kShort };
enum class SchemeFile { kNone, kNumbers, kAnyBytes, kDirectory };

struct Setup {
  std::vector<std::string> parameters;
  std::string base_name;  // what the bulletin files are called
  DirectoryText directory;
  NodeFile node_file;
  std::string record;     // SFNODE.DAT's bytes
  bool old_plain, old_color;
  bool leftover_plain, leftover_color;  // BBS.TMP, CLR.TMP from an earlier run
  bool read_only;
  std::string old_plain_text, old_color_text;
  SchemeFile scheme;
  std::string scheme_text;
};

// Reads the setup bytes and sections from the front of the input.
struct InputReader {
  std::string_view data;
  std::size_t at = 0;
  std::uint8_t byte() { return at < data.size() ? static_cast<std::uint8_t>(data[at++]) : 0; }
  std::string take(std::size_t n) {
    const std::string_view part = data.substr(std::min(at, data.size()), n);
    at += part.size();
    return std::string(part);
  }
};

// The node record: the directory text at offset 47, the filler byte all around it.
std::string node_record(const std::string& directory, std::uint8_t filler) {
  std::string record(512, static_cast<char>(filler));
  record[47] = static_cast<char>(directory.size());
  record.replace(48, directory.size(), directory);
  return record;
}

// One scheme number in one of the forms the file allows: remarks, blank lines, hex,
// signs, CR or LF alone, a Ctrl-Z after it.
std::string scheme_line(std::uint8_t byte) {
  const int value = (byte & 0x1F) - 8;
  const int magnitude = value < 0 ? -value : value;
  const char* sign = value < 0 ? "-" : "";
  char text[48];
  switch (byte >> 5) {
    case 0: std::snprintf(text, sizeof text, "%d\r\n", value); break;
    case 1: std::snprintf(text, sizeof text, "  %d the frame\r\n", value); break;
    case 2: std::snprintf(text, sizeof text, "%s$%X\r\n", sign, magnitude); break;
    case 3: std::snprintf(text, sizeof text, "\r\n\t%d\r\n", value); break;
    case 4: std::snprintf(text, sizeof text, "%s%d\r\n", value < 0 ? "-" : "+", magnitude); break;
    case 5: std::snprintf(text, sizeof text, "%d\r", value); break;
    case 6: std::snprintf(text, sizeof text, "%s$%x\n", sign, magnitude); break;
    default: std::snprintf(text, sizeof text, "%d\r\n\x1A", value); break;
  }
  return text;
}

// The boundaries old content is built around: the first two of Append's copy blocks (the block
// is the copy's own constant), and 128 KiB and 256 KiB, where the blocks of smaller copies end.
constexpr std::size_t kBoundaries[] = {kAppendCopyBlock, 2 * kAppendCopyBlock, 128 * 1024, 256 * 1024};

// Old newsletters from their sparse description: a line end (CR LF, a CR alone, an LF alone, a
// Ctrl-Z, or the end of the file in an unended line) placed a few bytes before, on or after a
// block boundary of Append's copy, with ordinary CR LF lines of old news all around it.
std::string old_newsletters_at_a_boundary(InputReader& in) {
  const std::size_t boundary = kBoundaries[in.byte() % 4];
  const std::uint8_t place = in.byte();
  const std::size_t at = boundary + (place & 7) - 4;  // where the line end's first byte falls
  const int ending = (place >> 3) % 5;
  std::string text;
  text.reserve(at + 512);
  for (int n = 0; text.size() + 64 <= at; ++n) {
    char line[64];
    std::snprintf(line, sizeof line, "  old news, line %07d, as an earlier run wrote it\r\n", n);
    text += line;
  }
  text.resize(at, 'x');
  switch (ending) {
    case 0: text += "\r\n"; break;
    case 1: text += "\r"; break;
    case 2: text += "\n"; break;
    case 3: text += "\x1A"; break;
    default: return text;  // the file ends in an unended line
  }
  text += "  the last old lines\r\n  of the oldest newsletter\r\n";
  return text;
}

// An old bulletin's content: a length byte n and 4n bytes, or for n = 255 a large one built
// around a copy block boundary.
std::string old_newsletters(InputReader& in) {
  const std::uint8_t n = in.byte();
  return n == 255 ? old_newsletters_at_a_boundary(in) : in.take(4u * n);
}

Setup setup_from(InputReader& in) {
  Setup s;
  const std::uint8_t first = in.byte(), second = in.byte(), filler = in.byte();
  switch (first & 7) {
    case 3: s.parameters = {"Issue7"}; break;
    case 4: s.parameters = {"NEWS"}; break;
    case 5: s.parameters = {"news"}; break;
    case 6: s.parameters = {"/H"}; break;
    case 7: s.parameters = {"ISSUE", "/H"}; break;
    default: break;
  }
  s.base_name = s.parameters.size() == 1 && s.parameters[0] != "/H" ? s.parameters[0] : "ZAZOVURO";
  s.directory = directory_texts[(first >> 3) & 7];
  switch (first >> 6) {
    case 2: s.node_file = NodeFile::kThreeRecords; break;
    case 3: s.node_file = (filler & 1) != 0 ? NodeFile::kMissing : NodeFile::kShort; break;
    default: s.node_file = NodeFile::kOneRecord; break;
  }
  s.record = node_record(s.directory.text, filler);
  if (s.node_file == NodeFile::kThreeRecords) s.record += node_record("R:\\", filler) + node_record("R:\\", filler);
  if (s.node_file == NodeFile::kShort) s.record.resize(filler * 2u);

  s.old_plain = (second & 3) == 1 || (second & 3) == 2;
  s.old_color = (second & 3) == 1 || (second & 3) == 3;
  s.leftover_plain = ((second >> 2) & 3) == 2;
  s.leftover_color = ((second >> 2) & 3) == 3;
  s.read_only = (second & 0x80) != 0;
  if (s.old_plain) s.old_plain_text = old_newsletters(in);
  if (s.old_color) s.old_color_text = s.old_plain && (second & 0x10) != 0 ? s.old_plain_text : old_newsletters(in);
  s.scheme = static_cast<SchemeFile>((second >> 5) & 3);
  if (s.scheme == SchemeFile::kNumbers)
    for (int i = 0; i < 8; ++i) s.scheme_text += scheme_line(in.byte());
  if (s.scheme == SchemeFile::kAnyBytes) s.scheme_text = in.take(in.byte());
  return s;
}

// The keys after the setup, with the two repeat forms unfolded.
std::vector<int> keys_from(InputReader& in) {
  std::vector<int> keys;
  while (in.at < in.data.size() && keys.size() < kMostKeys) {
    const std::uint8_t b = in.byte();
    if (b == 0xFF && in.at + 2 <= in.data.size()) {
      const std::size_t count = in.byte() + 1u;
      const int key = in.byte();
      keys.insert(keys.end(), std::min(count, kMostKeys - keys.size()), key);
    } else if (b == 0xFE && in.at + 2 <= in.data.size()) {
      const std::size_t length = std::min<std::size_t>(in.byte() + 1u, keys.size());
      const std::size_t times = in.byte() + 1u;
      for (std::size_t t = 0; t < times && keys.size() + length <= kMostKeys; ++t)
        keys.insert(keys.end(), keys.end() - static_cast<std::ptrdiff_t>(length), keys.end());
    } else {
      keys.push_back(b);
    }
  }
  return keys;
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string folded(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// Every entry under the BBS directory by its path in upper case (names have no letter
// case), with a file's bytes or what else it is.
using Files = std::map<std::string, std::string>;
constexpr std::string_view kDirectoryEntry = "<a directory>";

Files files_under_bbs() {
  Files files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(bbs)) {
    const std::string name = folded(entry.path().lexically_relative(bbs).generic_string());
    const std::string content = entry.is_symlink()         ? "<a symbolic link>"
                                : entry.is_directory()     ? std::string(kDirectoryEntry)
                                : entry.is_regular_file() ? read_bytes(entry.path())
                                                           : "<a special file>";
    FUZZ_CHECK(files.emplace(name, content).second, "two entries named %s in another letter case", name.c_str());
  }
  return files;
}

// The path below the BBS directory of a file in the newsletter directory, in upper case.
std::string in_newsletter_directory(const Setup& s, const std::string& name) {
  const std::string file = s.directory.prefix + name;
  return folded(s.directory.folder.empty() ? file : s.directory.folder + "/" + file);
}

// Puts the BBS directory in the state the setup asks for.
void prepare_directory(const Setup& s) {
  for (const auto& entry : std::filesystem::directory_iterator(bbs)) std::filesystem::remove_all(entry.path());
  std::filesystem::create_directories(bbs / "NEWS" / "SUB");
  if (s.node_file != NodeFile::kMissing) write_bytes(bbs / "SFNODE.DAT", s.record);
  if (s.scheme == SchemeFile::kDirectory) std::filesystem::create_directory(bbs / "KAVORN.CFG");
  if (s.scheme == SchemeFile::kNumbers || s.scheme == SchemeFile::kAnyBytes) write_bytes(bbs / "KAVORN.CFG", s.scheme_text);
  // Where the directory text leads nowhere, the old pair waits in NEWS\, where nothing may touch it.
  const std::filesystem::path folder = s.directory.dos_error != 0 ? bbs / "NEWS" : bbs / s.directory.folder;
  const std::string prefix = s.directory.dos_error != 0 ? "" : s.directory.prefix;
  auto old_bulletin = [&](const std::string& extension, const std::string& text) {
    const std::filesystem::path path = folder / (prefix + s.base_name + extension);
    write_bytes(path, text);
    if (s.read_only) chmod(path.c_str(), 0444);
  };
  if (s.old_plain) old_bulletin(".BBS", s.old_plain_text);
  if (s.old_color) old_bulletin(".CLR", s.old_color_text);
  if (s.leftover_plain) write_bytes(folder / (prefix + "BBS.TMP"), kLeftover);
  if (s.leftover_color) write_bytes(folder / (prefix + "CLR.TMP"), kLeftover);
}

// Old newsletters as they come behind a new bulletin: a CR ends a line and an LF
// right after it belongs to that end; each line goes out with CR LF, however long;
// a Ctrl-Z ends the data; at least one line goes out.
std::string copied_old_newsletters(std::string_view old) {
  old = old.substr(0, std::min(old.find('\x1A'), old.size()));
  std::string out;
  std::size_t at = 0;
  do {
    const std::size_t cr = old.find('\r', at);
    const std::size_t end = cr == std::string_view::npos ? old.size() : cr;
    out.append(old.substr(at, end - at)).append("\r\n");
    at = end;
    if (at < old.size()) ++at;
    if (cr != std::string_view::npos && at < old.size() && old[at] == '\n') ++at;
  } while (at < old.size());
  return out;
}

// What writing the pair must leave: the exit status and every file under the BBS
// directory. Each bulletin in turn, plain first: Append puts the old newsletters
// behind the new bulletin (or creates it when it is missing) and stops with 5 at a
// leftover temporary file (or .NEW file); Overwrite replaces the bulletin; both stop
// with 5 at a bulletin that has no write permission. Both files are looked at before
// either is touched, so a stop leaves the pair as it was.
struct Outcome {
  int status = 0;
  Files files;
};

Outcome expected_write(const Setup& s, Files files, bool append, const std::string& plain, const std::string& color) {
  if (s.directory.dos_error != 0) return {s.directory.dos_error, files};
  const std::pair<std::string, const std::string*> pair[2] = {{".BBS", &plain}, {".CLR", &color}};
  // Both or neither: whatever refuses either bulletin is found before either is touched. A
  // bulletin with no write permission bit is read-only for every user, root too, in both modes.
  for (const auto& [extension, text] : pair) {
    const std::string name = in_newsletter_directory(s, s.base_name + extension);
    const std::string temporary = in_newsletter_directory(s, extension == ".BBS" ? "BBS.TMP" : "CLR.TMP");
    const std::string fresh = in_newsletter_directory(s, extension == ".BBS" ? "BBS.NEW" : "CLR.NEW");
    if (append && (files.count(temporary) != 0 || files.count(fresh) != 0)) return {5, files};
    if (files.count(name) != 0 && s.read_only) return {5, files};
  }
  for (const auto& [extension, text] : pair) {
    const std::string name = in_newsletter_directory(s, s.base_name + extension);
    const auto old = files.find(name);
    files[name] = *text + (append && old != files.end() ? copied_old_newsletters(old->second) : "");
  }
  return {0, files};
}

// The date stamp of the given time: month, day, year's last two digits, with hyphens.
std::string date_stamp_of(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
  return text;
}

std::string row_of(const Screen& s, int row) {
  std::string out;
  for (int col = 1; col <= kScreenColumns; ++col) out.push_back(static_cast<char>(s.at(col, row).glyph));
  return out;
}

bool row_starts_with(const Screen& s, int row, std::string_view text) { return row_of(s, row).starts_with(text); }

// The key reads of a run: the screen as it was handed to the terminal before the last one.
struct RecordingBackend : TestBackend {
  Screen before_last_read;
  Screen last_update;
  int read_key() override {
    before_last_read = last_update;
    return TestBackend::read_key();
  }
};

enum class End { kExitScreen, kShutdown, kHelp, kParameterError, kNodeFileMissing, kBreak, kRuntimeError };

const char* name_of(End end) {
  switch (end) {
    case End::kExitScreen: return "exit screen";
    case End::kShutdown: return "shutdown message";
    case End::kHelp: return "help screen";
    case End::kParameterError: return "parameter error";
    case End::kNodeFileMissing: return "node file message";
    case End::kBreak: return "Ctrl-Break";
    case End::kRuntimeError: return "run-time error stop";
  }
  return "?";
}

// Which of the defined ends the run shows; it must be exactly one.
End end_reached(const RecordingBackend& backend, const Run& run, int status) {
  const Screen& s = run.console.screen;
  std::vector<End> ends;
  if (row_starts_with(s, 1, " \xC9" + std::string(56, '\xCD') + "\xBB") &&
      row_of(s, 2).substr(3, 54) == "\xFE KAVORN v2.4                     Compiled: 12-11-1995" && s.cursor_column == 1 &&
      s.cursor_row == 16)
    ends.push_back(End::kExitScreen);
  if (row_starts_with(s, 5, "\xFE You Seem Confused, Do You Want To Abort Or What?  I Don't Know!") &&
      row_starts_with(s, 6, "\xFE So, I'm Shuting Down... Guess You Really Wanted To Quit!"))
    ends.push_back(End::kShutdown);
  if (row_starts_with(s, 2, " Online Help - The Quorvane Newsletter Maker v2.4") && s.cursor_row == 17)
    ends.push_back(End::kHelp);
  if (!s.owned && backend.early_output.ends_with("  \xFE Paramater Error, Halting The Program!\r\n"))
    ends.push_back(End::kParameterError);
  if (!s.owned && backend.early_output.ends_with("  \xFE Sorry... SFNODE.DAT Was Not Found\r\n"))
    ends.push_back(End::kNodeFileMissing);
  if (status == 255) {
    // The last key read found no key: "^C" and a line break at the cursor, nothing else changed.
    Screen want = backend.before_last_read;
    model_write(want, "^C\r\n");
    const std::string difference = screen_difference(s, want);
    FUZZ_CHECK(difference.empty(), "the Ctrl-Break end: %s", difference.c_str());
    FUZZ_CHECK(backend.keys.empty(), "Ctrl-Break with keys still unread");
    ends.push_back(End::kBreak);
  }
  // Typed text may hold the message too; only the stop's exit status makes it the end.
  if (status > 0 && status < 255) {
    char message[32];
    std::snprintf(message, sizeof message, "Runtime error %03d at ", status);
    const std::string shown = s.owned ? screen_glyphs(s) : backend.early_output;
    if (shown.find(message) != std::string::npos) ends.push_back(End::kRuntimeError);
  }
  FUZZ_CHECK(ends.size() == 1, "%zu ends on the screen (first: %s), exit status %d", ends.size(),
             ends.empty() ? "none" : name_of(ends[0]), status);
  return ends[0];
}

// How start-up must end before any key is read, or nothing when it goes on to the subject prompt.
struct StartupEnd {
  End end;
  int status;
};

std::optional<StartupEnd> startup_end(const Setup& s) {
  if (!s.parameters.empty() && s.parameters[0] == "/H") return StartupEnd{End::kHelp, 0};
  if (s.parameters.size() >= 2) return StartupEnd{End::kParameterError, 0};
  if (s.node_file == NodeFile::kMissing) return StartupEnd{End::kNodeFileMissing, 0};
  if (s.node_file == NodeFile::kShort) return StartupEnd{End::kRuntimeError, 100};
  std::int16_t numbers[8];
  if (s.scheme == SchemeFile::kAnyBytes && !reference_scheme(s.scheme_text, numbers))
    return StartupEnd{End::kRuntimeError, 106};
  return std::nullopt;
}

void check_texts(const Run& run) {
  auto within = [](const auto& text, const char* what) {
    FUZZ_CHECK(text.size() <= text.capacity, "%s holds %zu characters, more than %zu", what, text.size(), text.capacity);
  };
  within(run.newsletter.subject, "the subject");
  for (const auto& line : run.newsletter.lines) within(line, "a line");
  within(run.setup.identity.sysop_name, "the sysop name");
  within(run.setup.identity.bbs_name, "the BBS name");
  within(run.setup.newsletter_directory, "the newsletter directory");
  within(run.setup.bulletin_base_name, "the bulletin base name");
  within(run.setup.date_stamp, "the date stamp");
  for (const auto& slot : run.setup.colors.slots) within(slot.ansi, "a color sequence");
  for (const auto& line : run.newsletter.lines) FUZZ_CHECK(line.size() <= 78, "a line of %zu characters", line.size());
  // A Ctrl-Z in a bulletin would end its old newsletters at the next Append.
  FUZZ_CHECK(run.newsletter.subject.view().find('\x1A') == std::string_view::npos, "a Ctrl-Z in the subject");
  for (const auto& line : run.newsletter.lines)
    FUZZ_CHECK(line.view().find('\x1A') == std::string_view::npos, "a Ctrl-Z in a line");
  FUZZ_CHECK(run.newsletter.subject.size() == 0 || run.newsletter.subject.size() == 30, "a subject of %zu characters",
             run.newsletter.subject.size());
  if (run.handoff.line_number > 0)
    FUZZ_CHECK(run.newsletter.subject.size() == 30, "typing began with a subject of %zu characters",
               run.newsletter.subject.size());
  FUZZ_CHECK(run.handoff.line_number >= 0 && run.handoff.line_number <= 15, "line number %d", run.handoff.line_number);
  FUZZ_CHECK(run.handoff.entry_runs <= 9, "%d entry runs", run.handoff.entry_runs);
}

void check_identity(const Run& run) {
  const std::string sysop = run.setup.identity.sysop_name.str();
  const std::string name = run.setup.identity.bbs_name.str();
  if (sysop.empty() && name.empty()) return;  // the command line ended the run before they were taken
  FUZZ_CHECK(sysop == kSysopSetting || sysop == padded(kSysopSetting), "the sysop name is \"%s\"", sysop.c_str());
  FUZZ_CHECK(name == kBbsTaken, "the BBS name is \"%s\"", name.c_str());
}

void check_node_record(const Run& run, const Setup& s) {
  FUZZ_CHECK(run.setup.newsletter_directory == s.directory.text, "the newsletter directory is \"%s\"",
             run.setup.newsletter_directory.str().c_str());
}

// The scheme as a reference reader finds it in KAVORN.CFG; the defaults without a readable file.
void check_colors(const Run& run, const Setup& s) {
  std::int16_t numbers[8];
  const bool read = s.scheme == SchemeFile::kNumbers || s.scheme == SchemeFile::kAnyBytes;
  if (read) FUZZ_CHECK(reference_scheme(s.scheme_text, numbers), "a malformed scheme was loaded");
  for (std::size_t i = 0; i < 8; ++i) {
    const std::int16_t number = read ? numbers[i] : kDefaultNumbers[i];
    const std::string& sequence =
        read && number >= 1 && number <= 15 ? kColorTable[number] : kDefaultSlotSequences[i];
    FUZZ_CHECK(run.setup.colors.slots[i].number == number, "slot %zu holds %d, expected %d", i + 1,
               run.setup.colors.slots[i].number, number);
    FUZZ_CHECK(run.setup.colors.slots[i].ansi == sequence, "slot %zu has the wrong sequence for %d", i + 1, number);
  }
}

// The bulletin pair of the run's final values, by the layout alone.
std::pair<std::string, std::string> expected_pair(const Run& run) {
  BulletinInput in;
  in.bbs_name = run.setup.identity.bbs_name.str();
  in.subject = run.newsletter.subject.str();
  in.sysop_name = run.setup.identity.sysop_name.str();
  in.date = run.setup.date_stamp.str();
  for (std::size_t i = 0; i < 14; ++i) in.lines[i] = run.newsletter.lines[i].str();
  FUZZ_CHECK(run.setup.identity.sysop_name.size() == 30 && run.setup.identity.bbs_name.size() == 30 &&
                 run.newsletter.subject.size() == 30,
             "the bulletin fields were not padded");
  std::array<std::string, 8> sequences;
  for (std::size_t i = 0; i < 8; ++i) sequences[i] = run.setup.colors.slots[i].ansi.str();
  return {expected_plain(in), expected_color(in, sequences)};
}

// A rescue file the program may leave in the starting directory on an end the sysop did not choose.
bool rescue_file(const std::string& name) {
  return name == "KAVORN.SAV" || (name.size() == 10 && name.starts_with("KAVORN.S") &&
                                  std::isdigit(static_cast<unsigned char>(name[8])) &&
                                  std::isdigit(static_cast<unsigned char>(name[9])));
}

// Where the files under the BBS directory first differ from what they must be, for the report.
std::string files_difference(const Files& got, const Files& want) {
  for (const auto& [name, content] : want) {
    const auto it = got.find(name);
    if (it == got.end()) return name + " is missing";
    if (it->second != content)
      return name + " holds " + std::to_string(it->second.size()) + " bytes, not the expected " +
             std::to_string(content.size()) + (it->second.size() == content.size() ? " (others)" : "");
  }
  for (const auto& [name, content] : got)
    if (want.count(name) == 0) return name + " should not be there";
  return "";
}

// The files under the BBS directory after the run, against those before it; wrote: the
// sysop chose Overwrite or Append at the menu, and the run ended by writing.
void check_files(const Files& before, const Setup& s, const Run& run, End end, int status, bool wrote) {
  Files after = files_under_bbs();
  if (end == End::kBreak || end == End::kRuntimeError) std::erase_if(after, [](const auto& f) { return rescue_file(f.first); });
  Outcome want{status, before};
  if (wrote) {
    const auto [plain, color] = expected_pair(run);
    want = expected_write(s, before, run.handoff.answer_key == 'A', plain, color);
    FUZZ_CHECK(status == want.status, "writing the pair (%s) ended with %d, expected %d",
               run.handoff.answer_key == 'A' ? "Append" : "Overwrite", status, want.status);
  }
  const std::string difference = files_difference(after, want.files);
  FUZZ_CHECK(difference.empty(), "after %s: %s", wrote ? (run.handoff.answer_key == 'A' ? "Append" : "Overwrite") : name_of(end),
             difference.c_str());
}

// The run against the model of the editors, which knows only the keys: the same end and the same
// newsletter, at a write the one the pair holds (check_files), at a break the one rescued.
void check_against_model(const std::vector<int>& keys, const Run& run, End end, bool wrote) {
  NewsletterModel model;
  model.keys.assign(keys.begin(), keys.end());
  model.run();
  using ModelEnd = NewsletterModel::End;
  switch (model.end) {
    case ModelEnd::kBreak: FUZZ_CHECK(end == End::kBreak, "the keys ran out, yet the run ended with the %s", name_of(end)); break;
    case ModelEnd::kExitScreen:
      FUZZ_CHECK(end == End::kExitScreen && !wrote, "the model ends at the exit screen, the run with the %s", name_of(end));
      break;
    case ModelEnd::kShutdown:
      FUZZ_CHECK(end == End::kShutdown, "the model ends with the shutdown message, the run with the %s", name_of(end));
      break;
    case ModelEnd::kWrite:
      FUZZ_CHECK(wrote && run.handoff.answer_key == model.write, "the model writes with %c, the run ended with the %s (key %d)",
                 model.write, name_of(end), run.handoff.answer_key);
      break;
  }
  FUZZ_CHECK(run.newsletter.subject.view() == model.subject, "the subject is \"%s\", the keys typed \"%s\"",
             run.newsletter.subject.str().c_str(), model.subject.c_str());
  for (std::size_t i = 0; i < 14; ++i)
    FUZZ_CHECK(run.newsletter.lines[i].view() == model.lines[i], "line %zu is \"%s\", the keys typed \"%s\"", i + 1,
               run.newsletter.lines[i].str().c_str(), model.lines[i].c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  bbs = std::filesystem::canonical(make_scratch_directory("run"));
  make_directory_texts();
  setenv("SFPATH", bbs.c_str(), 1);
  setenv("KAVORN_DRIVE_Q", bbs.c_str(), 1);
  unsetenv("KAVORN_DRIVE_R");
  setenv("KAVORN_SYSOP", kSysopSetting, 1);
  setenv("KAVORN_BBS", kBbsSetting, 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(bbs, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in{std::string_view(reinterpret_cast<const char*>(data), size)};
  const Setup s = setup_from(in);
  prepare_directory(s);
  const Files before = files_under_bbs();
  // The BBS directory is the starting directory for the run only, so the fuzzer's own paths keep working.
  const std::filesystem::path fuzzer_directory = std::filesystem::current_path();
  std::filesystem::current_path(bbs);
  const int descriptors = open_descriptor_count();
  const std::time_t started = std::time(nullptr);

  RecordingBackend backend;
  backend.on_update = [&backend](const Screen& screen) { backend.last_update = screen; };
  const std::vector<int> keys = keys_from(in);
  for (int key : keys) backend.press(key);
  Run run;
  run.console.backend = &backend;
  run.setup.parameters = s.parameters;
  const int status = run_program(run);
  if (std::getenv("KAVORN_FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "exit status %d, answer key %d, %d entry runs; the last screen:\n", status, run.handoff.answer_key,
                 run.handoff.entry_runs);
    for (int row = 1; row <= kScreenRows; ++row) std::fprintf(stderr, "|%s|\n", row_of(run.console.screen, row).c_str());
    std::fprintf(stderr, "the subject: \"%s\"; the lines:\n", run.newsletter.subject.str().c_str());
    for (const auto& line : run.newsletter.lines) std::fprintf(stderr, "\"%s\"\n", line.str().c_str());
  }

  // The newsletter directory's descriptor, which every write step locks, is the run's until it ends.
  const int kept = run.newsletter_lock.fd >= 0 ? 1 : 0;
  FUZZ_CHECK(open_descriptor_count() == descriptors + kept, "the run left a descriptor open");
  FUZZ_CHECK(current_directory() == bbs.string(), "the run left %s current", current_directory().c_str());
  std::filesystem::current_path(fuzzer_directory);
  const End end = end_reached(backend, run, status);
  if (std::getenv("KAVORN_FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "the end: %s\n", name_of(end));
  FUZZ_CHECK((status == 0) == (end == End::kExitScreen || end == End::kShutdown || end == End::kHelp ||
                               end == End::kParameterError || end == End::kNodeFileMissing),
             "exit status %d with the %s", status, name_of(end));
  if (const std::optional<StartupEnd> early = startup_end(s)) {
    FUZZ_CHECK(end == early->end && status == early->status, "start-up ended with the %s and %d, expected the %s and %d",
               name_of(end), status, name_of(early->end), early->status);
  } else {
    FUZZ_CHECK(end != End::kHelp && end != End::kParameterError && end != End::kNodeFileMissing,
               "start-up ended with the %s", name_of(end));
    check_node_record(run, s);
    check_colors(run, s);
  }
  // Only the menu's O and A end the run by writing; nothing else stops with a file's error.
  const bool wrote = (end == End::kExitScreen || end == End::kRuntimeError) &&
                     (run.handoff.answer_key == 'O' || run.handoff.answer_key == 'A');
  if (!wrote && !startup_end(s))
    FUZZ_CHECK(status == 0 || status == 255 || status == 106, "exit status %d without writing", status);

  check_texts(run);
  check_identity(run);
  if (run.setup.date_stamp.size() > 0) {
    const std::string stamp = run.setup.date_stamp.str();
    FUZZ_CHECK(stamp == date_stamp_of(started) || stamp == date_stamp_of(std::time(nullptr)), "date stamp \"%s\"",
               stamp.c_str());
  }
  check_files(before, s, run, end, status, wrote);
  if (!startup_end(s)) check_against_model(keys, run, end, wrote);
  return 0;
}
