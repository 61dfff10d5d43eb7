// A model of the screens a newsletter is typed and corrected on, for the whole-run target: from
// the keys alone it says how the run ends and what newsletter it holds then. It is a separate,
// small reading of the editors' rules as the sysop meets them (the subject prompt, typing with
// its word wrap at the input row, Backspace, Enter, ESC, the correctness and abort questions and
// the resumed runs, the menu, the preview's key, and the line and subject editor's subject
// change, line choice, "/D" and replacements), written apart from the program's code. It keeps
// no screen: only what the keys do to the newsletter and where they lead.
#pragma once

#include <array>
#include <deque>
#include <string>
#include <string_view>

#include "fuzz_support.h"

struct NewsletterModel {
  enum class End { kBreak, kExitScreen, kShutdown, kWrite };

  std::deque<int> keys;
  std::string subject;  // padded to 30 once accepted
  std::array<std::string, 14> lines;
  End end = End::kBreak;
  char write = 0;  // 'O' or 'A' for End::kWrite

  // Follows the keys from the subject prompt to the end of the run.
  void run() {
    try {
      take_subject();
      int entry_runs = 0;
      do {
        entry_run();
        ++entry_runs;
      } while (answer_ == 'N' && entry_runs < 9);
      if (answer_ == 'E') line_and_subject_editor();
      end = End::kShutdown;
    } catch (const Ended&) {
    }
  }

 private:
  struct Ended {};
  static constexpr int kEsc = 27;

  std::string previous_;  // the console's previous line, for Ctrl-D and Ctrl-F
  char answer_ = 0;       // the answer key
  char kept_ = 0;         // the kept answer
  int line_number_ = 0;
  std::string word_;

  [[noreturn]] void finish(End how, char mode = 0) {
    end = how;
    write = mode;
    throw Ended{};
  }
  int key() {
    if (keys.empty()) finish(End::kBreak);
    const int k = keys.front();
    keys.pop_front();
    return k;
  }
  static int upper(int k) { return k >= 'a' && k <= 'z' ? k - 'a' + 'A' : k; }
  // A one-key question: keys until one of the answers, an extended key ignored whole.
  char answer(std::string_view answers) {
    for (;;) {
      const int k = upper(key());
      if (k == 0) {
        key();
        continue;
      }
      if (answers.find(static_cast<char>(k)) != std::string_view::npos) return static_cast<char>(k);
    }
  }
  // A typed reply, as much of it as its field keeps.
  std::string reply(std::size_t kept) {
    const ReferenceLine line = reference_read_line(keys, previous_);
    if (!line.ended) finish(End::kBreak);
    return line.text.substr(0, kept);
  }
  static std::string padded(std::string text) {
    text.resize(30, ' ');
    return text;
  }
  void add_to(std::string& line, std::string_view text) { line = (line + std::string(text)).substr(0, 78); }

  void take_subject() {
    for (;;) {
      const std::string text = reply(77);
      if (!text.empty() && text.size() <= 30) {
        subject = padded(text);
        return;
      }
    }
  }

  // The main menu; it comes back only with Edit.
  void menu() {
    for (;;) {
      answer_ = answer("OAVEQ\x1B");
      switch (answer_) {
        case kEsc: finish(End::kExitScreen);
        case 'O':
        case 'A': finish(End::kWrite, answer_);
        case 'V':
          // The preview takes one whole key press.
          if (key() == 0) key();
          break;
        case 'Q':
          answer_ = answer("YN");
          if (answer_ == 'Y') finish(End::kExitScreen);
          break;
        default: return;  // E
      }
    }
  }

  // Finishes the line being typed and carries the word in progress to the next one (dropped
  // past line 14); the column is then the word's length plus one.
  void line_break(int& column) {
    ++line_number_;
    if (line_number_ <= 14) {
      add_to(lines[static_cast<std::size_t>(line_number_ - 1)], word_);
      column = static_cast<int>(word_.size()) + 1;
    }
    word_.clear();
  }

  void entry_run() {
    if (line_number_ == 0) line_number_ = 1;
    word_.clear();
    int column = 1;
    bool escaped = false;
    while (line_number_ <= 14 && !escaped) {
      const int k = key();
      if (k == 0x1A) continue;  // Ctrl-Z never enters the newsletter
      if (k == kEsc && line_number_ == 1) menu();
      std::string& line = lines[static_cast<std::size_t>(line_number_ - 1)];
      const int typed_at = column++;
      const bool past_the_row = column > 77;
      switch (k) {
        case 13:
          add_to(line, word_);
          word_.clear();
          column = 1;
          ++line_number_;
          break;
        case ' ':
          // A space typed in column 77 or 78 breaks the line and is not kept.
          if (!past_the_row) word_.push_back(' ');
          add_to(line, word_);
          word_.clear();
          if (past_the_row) line_break(column);
          break;
        case kEsc:
          add_to(line, word_);
          word_.clear();
          line_break(column);
          escaped = true;
          break;
        case 8:
          add_to(line, word_);
          word_.clear();
          if (typed_at > 1 && !line.empty()) line.pop_back();
          column = typed_at > 1 ? typed_at - 1 : 1;
          break;
        default:
          if (word_.size() < 77) word_.push_back(static_cast<char>(k));
          if (past_the_row) line_break(column);
      }
    }
    // The correctness question; after the menu's Edit it takes no key and acts on the kept answer.
    if (answer_ != 'E') kept_ = answer("YNA\x1B");
    switch (kept_) {
      case 'Y': menu(); return;
      case 'N': line_and_subject_editor();
      case 'A':
        answer_ = answer("YN\x1B");
        if (answer_ == kEsc) finish(End::kExitScreen);
        if (answer_ == 'Y') {
          menu();
          return;
        }
        --line_number_;  // N: typing resumes on the last line finished
        return;
      default: return;
    }
  }

  // A number as the line question reads it: blank lines passed over, then the first word.
  bool number(int& value) {
    for (;;) {
      const std::string text = reply(126);
      const std::size_t start = text.find_first_not_of(' ');
      if (start == std::string::npos) continue;
      const std::size_t stop = text.find(' ', start);
      const std::optional<std::int32_t> n = reference_number(text.substr(start, stop - start));
      if (!n) return false;
      value = *n;
      return true;
    }
  }

  [[noreturn]] void line_and_subject_editor() {
    bool skip = false;  // after a rejected subject or line: the kept answer acts, no key is read
    for (;;) {
      if (!skip) kept_ = answer("YN\x1B");
      skip = false;
      if (kept_ == kEsc) {
        menu();
      } else if (kept_ == 'Y') {
        const std::string text = reply(77);
        if (text.empty() || text.size() > 30) {
          skip = true;
          continue;
        }
        subject = padded(text);
      }
      // A reply that is not a number is taken like one out of range: the editor starts again
      // (a stop there would lose the newsletter).
      int n = 0;
      if (!number(n)) continue;
      if (n == 0) {
        kept_ = answer("YN\x1B");
        if (kept_ != 'N') menu();
        continue;
      }
      if (n < 0 || n > 14 || kept_ == 'Y') continue;
      std::string& line = lines[static_cast<std::size_t>(n - 1)];
      const std::string search = reply(77);
      if (search == "/D" || search == "/d") line.clear();
      const std::size_t found = search.empty() ? std::string::npos : line.find(search);
      // In place, as the rules say: the search text is out of the line while the replacement is typed.
      const std::string saved = line;
      if (found != std::string::npos) line.erase(found, search.size());
      const std::string replacement = reply(77);
      line.insert(found == std::string::npos ? 0 : found, replacement);
      line = line.substr(0, 78);
      if (line.size() > 76) {
        line = saved;
        skip = true;
        continue;
      }
      answer_ = answer("YN\x1B");
      if (answer_ != 'N') menu();
    }
  }
};
