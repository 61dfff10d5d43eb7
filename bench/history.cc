/*
 * Builds a small set of newsletters in memory, renders each one as plain and as color text, then
 * repeats those texts in order until each file is large enough. The content depends on the
 * newsletter's index alone, not on a clock or random source. Failure to create or write a file
 * throws std::runtime_error.
 */
#include "history.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/run.h"
#include "bulletin/bulletin_fields.h"
#include "bulletin/color_bulletin.h"
#include "bulletin/plain_bulletin.h"
#include "settings/color_scheme.h"
#include "settings/date_stamp.h"

namespace {

constexpr int kDistinctNewsletters = 48;
constexpr std::size_t kLongLineEvery = 4 * 1024 * 1024;  // a 300-byte line about every 4 MB
constexpr std::size_t kLongLine = 300;

constexpr std::string_view kWords[] = {
    "the", "users", "group", "meets", "on", "Saturday", "new", "files", "are", "in", "the", "upload",
    "area", "thanks", "to", "all", "callers", "who", "sent", "door", "games", "message", "bases",
    "have", "been", "moved", "a", "second", "line", "is", "coming", "soon", "please", "keep", "calls",
    "short", "in", "the", "evening", "sysop", "chat", "hours", "are", "posted", "weekly", "echo",
    "mail", "arrives", "nightly", "from", "the", "hub",
};

// Newsletter k of the history: its own subject, date and text.
Run old_newsletter(int k) {
  Run run;
  run.setup.colors = default_color_scheme();
  run.setup.identity.sysop_name = BoundedText<30>("Dana Whitfield");
  run.setup.identity.bbs_name = BoundedText<30>("The Harbour Light BBS");
  run.newsletter.subject = BoundedText<30>("News For Week " + std::to_string(k + 1));
  // The day stays within 1 to 28, so it exists in every month; k = 47 gives year 1995, month 12,
  // day 20.
  run.setup.date_stamp = date_stamp_for(1990 + k % 6, 1 + k % 12, 1 + k % 28, '-');
  std::size_t word = static_cast<std::size_t>(k) * 7;
  for (int line = 0; line < kNewsletterLines; ++line) {
    std::string text;
    const std::size_t length = 20 + static_cast<std::size_t>((k * 31 + line * 17) % 57);
    while (text.size() < length) {
      text += kWords[word++ % std::size(kWords)];
      text += ' ';
    }
    run.newsletter.lines[line] = BoundedText<78>(text);
  }
  pad_bulletin_fields(run.setup.identity, run.newsletter);
  return run;
}

// write may accept only part of the buffer, so this continues from the first unwritten byte; an
// empty string writes nothing.
void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("writing the history failed");
    done += static_cast<std::size_t>(n);
  }
}

// Newsletter after newsletter until the file holds `bytes`.
void write_bulletin_history(const std::string& path, const std::vector<std::string>& newsletters,
                            std::size_t bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("can't create " + path);
  std::string block;
  std::size_t written = 0;
  // Long lines fall due at about 2 MB, 6 MB, 10 MB and so on, so a 256 KB history has none.
  std::size_t next_long_line = kLongLineEvery / 2;
  for (std::size_t k = 0; written < bytes; ++k) {
    const std::string& newsletter = newsletters[k % newsletters.size()];
    block += newsletter;
    written += newsletter.size();
    if (written >= next_long_line) {
      std::string line(kLongLine - 2, '-');
      // The title is exactly 24 characters, so replacing 24 dashes keeps 298, and CR LF makes 300.
      line.replace(0, 24, "Notes from the old board");
      block += line + "\r\n";
      written += kLongLine;
      next_long_line += kLongLineEvery;
    }
    // `written` also counts bytes still in the block, so what remains below 1 MB must be flushed
    // after the loop.
    if (block.size() >= 1 << 20) {
      write_all(fd, block);
      block.clear();
    }
  }
  write_all(fd, block);
  close(fd);
}

}  // namespace

void write_history(const std::string& plain_path, const std::string& color_path, std::size_t bytes) {
  std::vector<std::string> plain;
  std::vector<std::string> color;
  for (int k = 0; k < kDistinctNewsletters; ++k) {
    const Run run = old_newsletter(k);
    plain.push_back(plain_bulletin_text(run.setup, run.newsletter));
    color.push_back(color_bulletin_text(run.setup, run.newsletter));
  }
  write_bulletin_history(plain_path, plain, bytes);
  // Each file is filled to `bytes` separately, so the two can hold different numbers of
  // newsletters.
  write_bulletin_history(color_path, color, bytes);
}
