#include "session.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string_view>

#include "core/run.h"
#include "app/startup.h"
#include "console/backend.h"

namespace {

constexpr int kEnter = 13;
constexpr std::string_view kCorrectnessQuestion = "Is This Information Correct? (Y/N/A)";
constexpr int kQuestionRow = 21;

// Keys come from a script that may look at the screen the program last showed; every
// update is recorded. Nothing is slept and no tone sounds.
class ScriptedBackend : public ConsoleBackend {
 public:
  std::function<int(const Screen&)> next_key;  // the next key, or kBreakKey when the script is done
  std::vector<RecordedScreen>* screens = nullptr;
  SessionPhase phase = SessionPhase::Subject;
  Screen last;  // the screen of the latest update
  int keys = 0;

  int read_key() override {
    const int key = next_key(last);
    if (key != kBreakKey) ++keys;
    return key;
  }
  void wait(int) override {}
  void tone(int) override {}
  void update(const Screen& screen) override {
    last = screen;
    screens->push_back({screen, phase});
  }
  void write_through(std::string_view, Attribute) override {}
  bool break_requested() override { return false; }
};

bool asks_correctness(const Screen& screen) {
  return row_text(screen, kQuestionRow).starts_with(kCorrectnessQuestion);
}

}  // namespace

std::string newsletter_prose() {
  // \b is Backspace, \r is Enter; the editor breaks the long paragraphs by itself.
  return "The spring meeting of the users group will be held on the first Saturday of "
         "the month in the back room of the public library. Bring a friend and a disk "
         "of your favourite shareware to swap.\r"
         "\r"
         "Teh\b\bhe message bases have been cleaned up. Old threads from last year were "
         "moved to the archive area, where they can still be read but not answered. If "
         "you miss a base you used to read, leave a note to the sysop and it wiil\b\bll "
         "come back.\r"
         "\r"
         "A second phone line is on order. Until it is installed, please keep your calls "
         "under an hour in the evening so that everyone gets a turn. Downloads are free "
         "after midnight for all callers who have uploaded at least one file this mont\bth.\r"
         "Thanks to all who gave to the new hard disk: the file areas are open again.\r";
}

void write_node_file(const std::string& bbs_directory, const std::string& news_directory) {
  std::string directory = news_directory;
  for (char& c : directory)
    if (c == '/') c = '\\';
  if (!directory.ends_with('\\')) directory.push_back('\\');
  std::array<char, 512> record{};
  record[47] = static_cast<char>(directory.size());
  directory.copy(record.data() + 48, std::min<std::size_t>(directory.size(), 255));
  std::ofstream(bbs_directory + "/SFNODE.DAT", std::ios::binary).write(record.data(), record.size());
}

RecordedSession record_session(const std::string& bbs_directory) {
  write_node_file(bbs_directory, bbs_directory);
  setenv("SFPATH", bbs_directory.c_str(), 1);
  setenv("KAVORN_SYSOP", "Dana Whitfield", 1);
  setenv("KAVORN_BBS", "The Harbour Light BBS", 1);

  RecordedSession session;
  ScriptedBackend backend;
  backend.screens = &session.screens;

  const std::string subject = "Spring Meeting At The Library\r";
  const std::string prose = newsletter_prose();
  // Y: the text is correct; the preview twice from the menu; Edit; the subject kept; line 1's
  // "spring" replaced by "summer"; correct; Overwrite.
  const std::string corrections = "YV V EN1\rspring\rsummer\rYO";
  std::size_t at = 0;
  backend.next_key = [&](const Screen& shown) -> int {
    if (backend.phase == SessionPhase::Subject) {
      if (at < subject.size()) return static_cast<unsigned char>(subject[at++]);
      backend.phase = SessionPhase::Typing;
      at = 0;
    }
    if (backend.phase == SessionPhase::Typing) {
      if (!asks_correctness(shown)) {
        const int key = at < prose.size() ? static_cast<unsigned char>(prose[at++]) : kEnter;
        session.typing_keys.push_back(key);
        return key;
      }
      backend.phase = SessionPhase::Corrections;
      at = 0;
    }
    if (at < corrections.size()) return static_cast<unsigned char>(corrections[at++]);
    return kBreakKey;
  };

  Run run;
  run.console.backend = &backend;
  session.exit_status = run_program(run);
  session.keys = backend.keys;
  return session;
}
