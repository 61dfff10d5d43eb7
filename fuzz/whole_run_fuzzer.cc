// Whole runs of the program on a BBS directory of its own, driven by arbitrary
// keys through the test backend; when the keys run out the run ends as after
// Ctrl-Break, so every run ends.
//
// Input: one setup byte, then the keys (at most 4 KB of them).
//   bits 0-1  old bulletin pair in NEWS\: none, both, only the .BBS, only the .CLR
//   bits 2-3  the old newsletters in it: CR LF lines; CR-only, LF-only and an
//             unfinished last line; an empty file; text cut by a Ctrl-Z
//   bits 4-6  command line: 0-3 none, 4 "NEWS", 5 "news", 6 "/H", 7 two parameters
//   bit 7     a KAVORN.CFG with its own colors in the starting directory
//
// After every run: the exit status is 0, 106 (the line question's malformed
// number) or 255; exactly one of the defined ends is on the screen; every text
// is within its capacity and the subject is 30 characters once typed; NEWS\
// holds at most the one bulletin pair and no temporary file; and a written pair
// is byte for byte the bulletins of the run's final values, with the old
// newsletters behind them in Append mode, copied by the copy's line rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "app/startup.h"
#include "bulletin/expected_bulletins.h"
#include "console/test_backend.h"
#include "fuzz_support.h"

namespace {

constexpr std::size_t kMostKeys = 4096;

// The identity settings as the environment gives them, and as start-up must take
// them: in code page 437 (U+2014 is not in it) and cut to 30 characters.
constexpr const char* kSysopSetting = "Marta Velis";
constexpr const char* kBbsSetting = "The Night Owl BBS \xE2\x80\x94 Free Files & Doors!";
constexpr std::string_view kBbsTaken = "The Night Owl BBS ? Free Files";

const std::string kOldNewsletters[4] = {
    "  Last month's newsletter\r\n  Second line of it\r\n",
    "first\rsecond\nstill the second\r\n\r\nlast line without its end",
    "",
    "kept\r\nalso kept\x1A" "dropped\r\nnever seen\r\n",
};

// A scheme with a remark, a blank line, hex, 0, a negative number, a number past
// 15, light gray, a plus sign and white for the text.
constexpr std::string_view kSchemeFile = "12 the frame\r\n\r\n  $B\r\n0\r\n-3\r\n16\r\n7\r\n+5\r\n15\r\n";
const std::int16_t kSchemeNumbers[8] = {12, 11, 0, -3, 16, 7, 5, 15};
const std::array<std::string, 8> kSchemeSequences = {"\x1B[0;1;31m", "\x1B[0;1;36m", "\x1B[0;1;34m", "\x1B[0;1;32m",
                                                     "\x1B[0;1;31m", "\x1B[0m",      "\x1B[0;35m",   "\x1B[0;1m"};
const std::int16_t kDefaultNumbers[8] = {11, 14, 9, 10, 12, 10, 14, 15};

std::filesystem::path bbs;  // the BBS directory: SFNODE.DAT, NEWS\, the starting directory

struct Setup {
  int old_pair;           // 0 none, 1 both, 2 the plain bulletin only, 3 the color bulletin only
  std::string old_text;   // the old newsletters in each old file
  std::vector<std::string> parameters;
  bool scheme_file;
  std::string base_name;  // what the bulletin files are called
};

Setup setup_from(std::uint8_t byte) {
  Setup s;
  s.old_pair = byte & 3;
  s.old_text = kOldNewsletters[(byte >> 2) & 3];
  switch ((byte >> 4) & 7) {
    case 4: s.parameters = {"NEWS"}; break;
    case 5: s.parameters = {"news"}; break;
    case 6: s.parameters = {"/H"}; break;
    case 7: s.parameters = {"ISSUE", "/H"}; break;
    default: break;
  }
  s.scheme_file = (byte & 0x80) != 0;
  s.base_name = s.parameters.size() == 1 && s.parameters[0] != "/H" ? s.parameters[0] : "ZAZOVURO";
  // Files are made the DOS way, in upper case (the old pair is set out under those names too).
  for (char& c : s.base_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Puts the BBS directory in the state the setup asks for.
void prepare_directory(const Setup& s) {
  for (const auto& entry : std::filesystem::directory_iterator(bbs / "NEWS")) std::filesystem::remove_all(entry.path());
  if (s.old_pair == 1 || s.old_pair == 2) write_bytes(bbs / "NEWS" / (s.base_name + ".BBS"), s.old_text);
  if (s.old_pair == 1 || s.old_pair == 3) write_bytes(bbs / "NEWS" / (s.base_name + ".CLR"), s.old_text);
  std::error_code ignored;
  std::filesystem::remove(bbs / "KAVORN.CFG", ignored);
  if (s.scheme_file) write_bytes(bbs / "KAVORN.CFG", kSchemeFile);
}

// Old newsletters as they come behind a new bulletin: a CR ends a line and an LF
// right after it belongs to that end; each line goes out with CR LF; a Ctrl-Z ends
// the data; at least one line goes out.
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

enum class End { kExitScreen, kShutdown, kHelp, kParameterError, kBreak, kRuntimeError };

const char* name_of(End end) {
  switch (end) {
    case End::kExitScreen: return "exit screen";
    case End::kShutdown: return "shutdown message";
    case End::kHelp: return "help screen";
    case End::kParameterError: return "parameter error";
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
  if (status == 106 && screen_glyphs(s).find("Runtime error 106 at ") != std::string::npos)
    ends.push_back(End::kRuntimeError);
  FUZZ_CHECK(ends.size() == 1, "%zu ends on the screen (first: %s), exit status %d", ends.size(),
             ends.empty() ? "none" : name_of(ends[0]), status);
  return ends[0];
}

void check_texts(const Run& run) {
  auto within = [](const auto& text, const char* what) {
    FUZZ_CHECK(text.size() <= text.capacity, "%s holds %zu characters, more than %zu", what, text.size(), text.capacity);
  };
  within(run.newsletter.subject, "the subject");
  for (const auto& line : run.newsletter.lines) within(line, "a line");
  within(run.identity.sysop_name, "the sysop name");
  within(run.identity.bbs_name, "the BBS name");
  within(run.newsletter_directory, "the newsletter directory");
  within(run.bulletin_base_name, "the bulletin base name");
  within(run.date_stamp, "the date stamp");
  for (const auto& slot : run.colors.slots) within(slot.ansi, "a color sequence");
  for (const auto& line : run.newsletter.lines) FUZZ_CHECK(line.size() <= 78, "a line of %zu characters", line.size());
  FUZZ_CHECK(run.newsletter.subject.size() == 0 || run.newsletter.subject.size() == 30, "a subject of %zu characters",
             run.newsletter.subject.size());
  if (run.line_number > 0)
    FUZZ_CHECK(run.newsletter.subject.size() == 30, "typing began with a subject of %zu characters",
               run.newsletter.subject.size());
  FUZZ_CHECK(run.line_number >= 0 && run.line_number <= 15, "line number %d", run.line_number);
  FUZZ_CHECK(run.entry_runs <= 9, "%d entry runs", run.entry_runs);
}

void check_identity(const Run& run) {
  const std::string sysop = run.identity.sysop_name.str();
  const std::string name = run.identity.bbs_name.str();
  if (sysop.empty() && name.empty()) return;  // the command line ended the run before they were taken
  FUZZ_CHECK(sysop == kSysopSetting || sysop == padded(kSysopSetting), "the sysop name is \"%s\"", sysop.c_str());
  FUZZ_CHECK(name == kBbsTaken, "the BBS name is \"%s\"", name.c_str());
}

void check_colors(const Run& run, const Setup& s, bool loaded) {
  if (!loaded) return;
  const std::array<std::string, 8> sequences = s.scheme_file ? kSchemeSequences : default_sequences();
  for (std::size_t i = 0; i < 8; ++i) {
    const std::int16_t number = s.scheme_file ? kSchemeNumbers[i] : kDefaultNumbers[i];
    FUZZ_CHECK(run.colors.slots[i].number == number, "slot %zu holds %d", i + 1, run.colors.slots[i].number);
    FUZZ_CHECK(run.colors.slots[i].ansi == sequences[i], "slot %zu has the wrong sequence", i + 1);
  }
}

// What NEWS\ holds: no temporary file, no file but the pair; the pair as the old state left
// it or, when written, exactly the bulletins of the run's final values.
void check_files(const Run& run, const Setup& s, End end) {
  const std::filesystem::path news = bbs / "NEWS";
  for (const auto& entry : std::filesystem::directory_iterator(news)) {
    const std::string name = entry.path().filename().string();
    FUZZ_CHECK(name == s.base_name + ".BBS" || name == s.base_name + ".CLR", "NEWS\\ holds %s", name.c_str());
  }
  const std::optional<std::string> plain = read_bytes(news / (s.base_name + ".BBS"));
  const std::optional<std::string> color = read_bytes(news / (s.base_name + ".CLR"));
  const bool old_plain = s.old_pair == 1 || s.old_pair == 2;
  const bool old_color = s.old_pair == 1 || s.old_pair == 3;
  const bool written = end == End::kExitScreen && (run.answer_key == 'O' || run.answer_key == 'A');
  if (!written) {
    FUZZ_CHECK(plain.has_value() == old_plain && (!plain || *plain == s.old_text),
               "the plain bulletin changed in a run that wrote none");
    FUZZ_CHECK(color.has_value() == old_color && (!color || *color == s.old_text),
               "the color bulletin changed in a run that wrote none");
    return;
  }
  BulletinInput in;
  in.bbs_name = run.identity.bbs_name.str();
  in.subject = run.newsletter.subject.str();
  in.sysop_name = run.identity.sysop_name.str();
  in.date = run.date_stamp.str();
  for (std::size_t i = 0; i < 14; ++i) in.lines[i] = run.newsletter.lines[i].str();
  FUZZ_CHECK(run.identity.sysop_name.size() == 30 && run.identity.bbs_name.size() == 30 &&
                 run.newsletter.subject.size() == 30,
             "the bulletin fields were not padded");
  std::array<std::string, 8> sequences;
  for (std::size_t i = 0; i < 8; ++i) sequences[i] = run.colors.slots[i].ansi.str();
  const bool append = run.answer_key == 'A';
  std::string want_plain = expected_plain(in);
  std::string want_color = expected_color(in, sequences);
  if (append && old_plain) want_plain += copied_old_newsletters(s.old_text);
  if (append && old_color) want_color += copied_old_newsletters(s.old_text);
  FUZZ_CHECK(plain && *plain == want_plain, "the plain bulletin (%zu bytes) is not the expected %zu bytes (%s)",
             plain ? plain->size() : 0, want_plain.size(), append ? "Append" : "Overwrite");
  FUZZ_CHECK(color && *color == want_color, "the color bulletin (%zu bytes) is not the expected %zu bytes (%s)",
             color ? color->size() : 0, want_color.size(), append ? "Append" : "Overwrite");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  bbs = std::filesystem::canonical(make_scratch_directory("run"));
  std::filesystem::create_directory(bbs / "NEWS");
  std::string record(512, '\0');
  record[47] = 5;
  record.replace(48, 5, "NEWS\\");
  write_bytes(bbs / "SFNODE.DAT", record);
  setenv("SFPATH", bbs.c_str(), 1);
  setenv("KAVORN_SYSOP", kSysopSetting, 1);
  setenv("KAVORN_BBS", kBbsSetting, 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(bbs, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Setup s = setup_from(data[0]);
  prepare_directory(s);
  // The BBS directory is the starting directory for the run only, so the fuzzer's own paths keep working.
  const std::filesystem::path fuzzer_directory = std::filesystem::current_path();
  std::filesystem::current_path(bbs);
  const int descriptors = open_descriptor_count();
  const std::time_t started = std::time(nullptr);

  RecordingBackend backend;
  backend.on_update = [&backend](const Screen& screen) { backend.last_update = screen; };
  for (std::size_t i = 1; i < size && i <= kMostKeys; ++i) backend.press(data[i]);
  Run run;
  run.console.backend = &backend;
  run.parameters = s.parameters;
  const int status = run_program(run);
  if (std::getenv("KAVORN_FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "exit status %d, answer key %d, %d entry runs; the last screen:\n", status, run.answer_key,
                 run.entry_runs);
    for (int row = 1; row <= kScreenRows; ++row) std::fprintf(stderr, "|%s|\n", row_of(run.console.screen, row).c_str());
  }

  FUZZ_CHECK(open_descriptor_count() == descriptors, "the run left a descriptor open");
  FUZZ_CHECK(current_directory() == bbs.string(), "the run left %s current", current_directory().c_str());
  std::filesystem::current_path(fuzzer_directory);
  FUZZ_CHECK(status == 0 || status == 106 || status == 255, "exit status %d", status);
  const End end = end_reached(backend, run, status);
  if (std::getenv("KAVORN_FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "the end: %s\n", name_of(end));
  FUZZ_CHECK((status == 0) == (end == End::kExitScreen || end == End::kShutdown || end == End::kHelp ||
                               end == End::kParameterError),
             "exit status %d with the %s", status, name_of(end));
  FUZZ_CHECK((status == 106) == (end == End::kRuntimeError), "exit status %d with the %s", status, name_of(end));
  if (end == End::kHelp) FUZZ_CHECK(s.parameters.size() >= 1 && s.parameters[0] == "/H", "help without /H");
  if (end == End::kParameterError) FUZZ_CHECK(s.parameters.size() >= 2, "parameter error without two parameters");
  if (s.parameters.size() >= 2 || (!s.parameters.empty() && s.parameters[0] == "/H"))
    FUZZ_CHECK(end == (s.parameters[0] == "/H" ? End::kHelp : End::kParameterError), "the command line was passed over");

  check_texts(run);
  check_identity(run);
  const bool loaded = run.date_stamp.size() > 0 && end != End::kHelp && end != End::kParameterError;
  check_colors(run, s, loaded);
  if (run.date_stamp.size() > 0) {
    const std::string stamp = run.date_stamp.str();
    FUZZ_CHECK(stamp == date_stamp_of(started) || stamp == date_stamp_of(std::time(nullptr)), "date stamp \"%s\"",
               stamp.c_str());
  }
  check_files(run, s, end);
  return 0;
}
