#include "bulletin/repair.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "bulletin/bulletin_layout.h"
#include "bulletin/correction_mark.h"
#include "bulletin/newsletter_reader.h"
#include "bulletin/write_lock.h"
#include "console/cp437.h"
#include "core/run_error.h"
#include "settings/dos_names.h"

namespace {

// Two newsletters at the top of a bulletin take a few KB; what is read of each file to look at them.
constexpr std::size_t kTopBytes = 64 * 1024;
constexpr std::size_t kBlock = 128 * 1024;
constexpr char kEndOfData = 0x1A;
constexpr int kOpenFlags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
constexpr long kLockPollMs = 50;
constexpr long kLockReportMs = 1000;

// The newsletters readable at the top of a file, at most two.
struct Tops {
  int count = 0;
  std::array<NewestNewsletter, 2> newsletter;
  std::array<std::size_t, 2> end{};  // the byte after each
};

// One file the repair looks at: a bulletin, its temporary file of Append or its .NEW file of Overwrite.
struct Found {
  std::string shown;  // as the program names it: the newsletter directory text and the name
  DosPlace place;
  bool there = false;
  bool plain_file = true;  // a regular file with no second name: the only kind the repair touches
  struct stat st {};
  std::string head;  // the first kTopBytes
  Tops tops;
  std::string target() const { return there ? place.on_disk : place.created; }
};

// How a bulletin stands to its half's temporary file.
enum class TempFit {
  kNoTemporary,
  kRestore,             // the bulletin is missing: the temporary file is the old bulletin
  kWhole,               // one newsletter and the whole copy: the Append was done, the temporary file goes
  kWholeCorrection,     // the same for a correction, whose copy leaves out the newsletter it replaces
  kGivesWay,            // one newsletter and the start of the copy, or the start of a newsletter
  kGivesWayCorrection,  // the same for a correction
  kFitsNot,             // neither: the temporary file is not known to be this pair's
};

// What a half's bulletin will be, and what goes.
enum class Becomes { kItself, kTemporary, kFresh };

// One half of the pair: the bulletin and the leftovers of its name.
struct Half {
  bool color = false;                   // the .CLR half
  Found bulletin, temporary, fresh;     // BASE.BBS, BBS.TMP and BBS.NEW (or the .CLR's)
  TempFit fit = TempFit::kNoTemporary;  // how the bulletin stands to the temporary file
  bool fresh_whole = false;  // the .NEW file is exactly one whole newsletter, as Overwrite writes it
};

// What the repair will do to one half.
struct HalfPlan {
  Becomes becomes = Becomes::kItself;  // which file will be the bulletin
  bool drop_temporary = false;         // the temporary file goes
  bool drop_fresh = false;             // the .NEW file goes
  bool take_out_top = false;           // the newest newsletter is taken out of the bulletin
  bool there = false;  // the bulletin is there once the plan is carried out
  Tops result;         // the newsletters at its top then
};

// A newsletter the repair discards or takes out, as its rescue file holds it.
struct Rescue {
  std::string text;    // the newsletter text file
  std::string what;    // the newsletter as the sysop knows it
  std::string finish;  // the options that finish the cut-off run from the file: "--append", "--overwrite", or
                       // empty for a correction's
};

struct Plan {
  std::array<HalfPlan, 2> half;
  std::vector<Rescue> rescues;       // saved before anything is changed
  std::vector<std::string> said;     // what the repair found that decided it
  std::string left;                  // when not empty: why nothing can be changed
};

}  // namespace

bool same_newsletter(const NewestNewsletter& a, const NewestNewsletter& b) {
  if (a.newsletter.subject.view() != b.newsletter.subject.view() || a.date_stamp.view() != b.date_stamp.view())
    return false;
  for (int i = 0; i < kNewsletterLines; ++i)
    if (a.newsletter.lines[i].view() != b.newsletter.lines[i].view()) return false;
  return true;
}

namespace {

// The complete lines (ended by CR, an LF right after it belonging to it) from `at`, at most `most`;
// `end` is the byte after the last.
std::vector<std::string_view> complete_lines(std::string_view text, std::size_t at, int most, std::size_t& end) {
  std::vector<std::string_view> lines;
  end = at;
  while (static_cast<int>(lines.size()) < most) {
    const std::size_t cr = text.find('\r', end);
    if (cr == std::string_view::npos) break;
    lines.push_back(text.substr(end, cr - end));
    end = cr + 1;
    if (end < text.size() && text[end] == '\n') ++end;
  }
  return lines;
}

// The lines of a newsletter as the plain bulletin writes them: a color bulletin's lose their
// sequences and its footer becomes the plain one, so that one reader reads both.
std::string as_plain_lines(const std::vector<std::string_view>& lines, bool color) {
  const std::string color_footer = "  " + footer(14, 1) + " ";
  std::string plain;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = color ? without_colors(lines[i]) : std::string(lines[i]);
    if (color && i == 22 && line == color_footer) line = "  " + footer(13, 2);
    plain += line + "\r\n";
  }
  return plain;
}

// Reads the newsletter that starts at `at`; false when the 24 lines there are not one.
bool newsletter_at(std::string_view text, std::size_t at, bool color, NewestNewsletter& newsletter, std::size_t& end) {
  const std::vector<std::string_view> lines = complete_lines(text, at, kBulletinLines, end);
  if (static_cast<int>(lines.size()) < kBulletinLines) return false;
  return !read_newest_newsletter(as_plain_lines(lines, color), newsletter);
}

Tops tops_of(std::string_view head, bool color) {
  Tops tops;
  std::size_t at = 0;
  while (tops.count < 2 && newsletter_at(head, at, color, tops.newsletter[tops.count], tops.end[tops.count]))
    at = tops.end[tops.count++];
  return tops;
}

// A file read a block at a time from an offset on.
struct Reader {
  int fd;
  off_t at;
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
  std::size_t size = 0, next = 0;
  bool failed = false;

  int peek() {
    if (next == size) {
      ssize_t got;
      do got = pread(fd, block.get(), kBlock, at);
      while (got < 0 && errno == EINTR);
      if (got <= 0) {
        failed = got < 0;
        return -1;
      }
      at += got;
      size = static_cast<std::size_t>(got);
      next = 0;
    }
    return static_cast<unsigned char>(block[next]);
  }
  int take() {
    const int c = peek();
    if (c >= 0) ++next;
    return c;
  }
};

// True when the file holds no more than the start of a newsletter as a cut write leaves it: its
// complete lines are those of a newsletter, and zeros may stand where the last write did not reach.
bool start_of_newsletter(const Found& file, bool color, int fd) {
  std::string_view text = file.head;
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  // Beyond what was read only zeros may follow, as a cut leaves where the data never reached the disk.
  if (static_cast<std::size_t>(file.st.st_size) > file.head.size()) {
    if (text.size() == file.head.size()) return false;
    Reader rest{fd, static_cast<off_t>(file.head.size())};
    for (int c = rest.take(); c >= 0; c = rest.take())
      if (c != 0) return false;
    if (rest.failed) return false;
  }
  std::size_t end = 0;
  const std::vector<std::string_view> lines = complete_lines(text, 0, kBulletinLines, end);
  if (static_cast<int>(lines.size()) >= kBulletinLines) return false;
  NewestNewsletter ignored;
  const std::optional<ReadProblem> problem = read_newest_newsletter(as_plain_lines(lines, color), ignored);
  return problem && problem->line > static_cast<int>(lines.size());
}

// The old newsletters as Append copies them behind the new one: the first `skip` lines left out
// (a correction's), a CR ends a line and is written with its LF, an LF right after a CR belongs
// to it, 0x1A ends the data, and an unfinished last line (or no line at all) gets its line end.
struct CopyStream {
  Reader in;
  int skip;
  bool after_cr = false, line_ended_last = false, any_line = false, ended = false, closed = false;
  int queued = -1;

  void skip_lines() {
    while (skip > 0) {
      const int c = in.peek();
      if (c < 0 || c == kEndOfData) break;
      in.take();
      if (c == '\r' && --skip == 0 && in.peek() == '\n') in.take();
    }
    skip = 0;
  }
  int next() {
    if (queued >= 0) return std::exchange(queued, -1);
    skip_lines();
    while (!ended) {
      const int c = in.take();
      if (c < 0 || c == kEndOfData) {
        ended = true;
        break;
      }
      if (std::exchange(after_cr, false) && c == '\n') continue;
      if (c == '\r') {
        after_cr = line_ended_last = any_line = true;
        queued = '\n';
        return c;
      }
      line_ended_last = false;
      return c;
    }
    if (!closed && (!line_ended_last || !any_line)) {
      closed = true;
      queued = '\n';
      return '\r';
    }
    closed = true;
    return -1;
  }
};

enum class CopyMatch { kWhole, kPartial, kDiffers };

// How the bulletin from `from` on stands to the copy of the temporary file: all of it, a beginning
// of it (zeros may follow where a cut write did not reach), or something else.
CopyMatch compare_with_copy(int fd, std::size_t from, int temp_fd, int skip) {
  Reader held{fd, static_cast<off_t>(from)};
  CopyStream copy{Reader{temp_fd, 0}, skip};
  for (;;) {
    const int b = held.take();
    const int c = copy.next();
    if (held.failed || copy.in.failed) return CopyMatch::kDiffers;
    if (b < 0) return c < 0 ? CopyMatch::kWhole : CopyMatch::kPartial;
    if (b == c) continue;
    if (b != 0) return CopyMatch::kDiffers;
    for (int z = held.take(); z >= 0; z = held.take())
      if (z != 0) return CopyMatch::kDiffers;
    return held.failed ? CopyMatch::kDiffers : CopyMatch::kPartial;
  }
}

// Opens a file that was found, not following a link; -1 when it can't be.
UniqueFd open_found(const Found& file) {
  return UniqueFd(openat(file.place.directory.fd, file.place.on_disk.c_str(), O_RDONLY | kOpenFlags));
}

// Looks at one file: there or not, a plain file of its own, its first bytes and the newsletters at its top.
Found look_at(const DosDirectory& news, const std::string& directory, std::size_t below_from,
              const std::string& leaf, bool color) {
  Found file;
  file.shown = directory + leaf;
  const std::string below = file.shown.substr(below_from);
  if (news.dos_error != 0) {
    file.place.dos_error = news.dos_error;
    return file;
  }
  file.place = find_dos_place(below, NameText::kCp437, news.directory.fd);
  if (!file.place.found()) return file;
  file.there = true;
  if (fstatat(file.place.directory.fd, file.place.on_disk.c_str(), &file.st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(file.st.st_mode) || file.st.st_nlink != 1) {
    file.plain_file = false;
    return file;
  }
  UniqueFd fd = open_found(file);
  struct stat opened;
  if (fd.fd < 0 || fstat(fd.fd, &opened) != 0 || opened.st_ino != file.st.st_ino) {
    file.plain_file = false;
    return file;
  }
  file.head.resize(kTopBytes);
  std::size_t got = 0;
  while (got < kTopBytes) {
    const ssize_t n = pread(fd.fd, file.head.data() + got, kTopBytes - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  file.head.resize(got);
  file.tops = tops_of(file.head, color);
  return file;
}

// How the half's bulletin stands to its temporary file.
TempFit fit_of(const Half& half) {
  if (!half.temporary.there) return TempFit::kNoTemporary;
  if (!half.bulletin.there) return TempFit::kRestore;
  UniqueFd held = open_found(half.bulletin), temp = open_found(half.temporary);
  if (held.fd < 0 || temp.fd < 0) return TempFit::kFitsNot;
  if (half.bulletin.tops.count == 0)
    return start_of_newsletter(half.bulletin, half.color, held.fd) ? TempFit::kGivesWay : TempFit::kFitsNot;
  const std::size_t from = half.bulletin.tops.end[0];
  const CopyMatch whole = compare_with_copy(held.fd, from, temp.fd, 0);
  if (whole == CopyMatch::kWhole) return TempFit::kWhole;
  const CopyMatch corrected = compare_with_copy(held.fd, from, temp.fd, kBulletinLines);
  if (corrected == CopyMatch::kWhole) return TempFit::kWholeCorrection;
  // A copy cut off before the two ways of copying differ (within the frame that opens every
  // newsletter) fits both; it is taken as an ordinary Append's, whose rescue, wrongly appended, loses nothing.
  if (whole == CopyMatch::kPartial) return TempFit::kGivesWay;
  if (corrected == CopyMatch::kPartial) return TempFit::kGivesWayCorrection;
  return TempFit::kFitsNot;
}

// The file's name as standard output shows it: code page 437 as its glyphs.
std::string shown(const Found& file) { return utf8_from_cp437(file.shown); }

// "Board news" of 01-02-27, as the sysop knows a newsletter.
std::string named(const NewestNewsletter& n) {
  std::string subject(n.newsletter.subject.view());
  while (!subject.empty() && subject.back() == ' ') subject.pop_back();
  return "the newsletter \"" + utf8_from_cp437(subject) + "\" of " + utf8_from_cp437(n.date_stamp.view());
}

// A newsletter as a rescue file holds it; a correction's carries its marking line.
std::string rescue_text(const NewestNewsletter& n, const std::optional<CorrectionMark>& mark) {
  std::string text = mark ? correction_mark_line(*mark) : std::string();
  append_newsletter_file_text(text, n.newsletter);
  return text;
}

void add_rescue(Plan& plan, const NewestNewsletter& n, const std::optional<CorrectionMark>& mark,
                const std::string& finish) {
  const std::string text = rescue_text(n, mark);
  const std::string body = rescue_text(n, std::nullopt);
  Rescue rescue{text, (mark ? "the correction " : "") + named(n), mark ? "" : finish};
  // One newsletter is saved once. Both halves of a cut-off correction can give the same newsletter
  // back, one of them read as an ordinary Append (a copy cut early fits both readings): the
  // correction's, with its marking line, is the one kept.
  for (Rescue& kept : plan.rescues) {
    const bool marked = kept.text.rfind("#correction of ", 0) == 0;
    if (kept.text != body && !(marked && kept.text.substr(kept.text.find('\n') + 1) == body)) continue;
    if (mark && kept.text == body) kept = rescue;
    return;
  }
  plan.rescues.push_back(rescue);
}

// The marking line of a correction that gives way: bound to the newest newsletter of what the plain
// bulletin will hold.
std::optional<CorrectionMark> mark_for(const Found& plain_holder, const NewestNewsletter& corrected) {
  const std::optional<std::uint32_t> crc = newest_newsletter_crc(plain_holder.head);
  if (!crc) return std::nullopt;
  return CorrectionMark{std::string(corrected.date_stamp.view()), *crc};
}

// Decides a half's temporary file; `roll_back` takes a finished correction back to its temporary file.
void plan_temporary(const std::array<Half, 2>& halves, int h, bool roll_back, Plan& plan) {
  const Half& half = halves[h];
  HalfPlan& hp = plan.half[h];
  const std::string temp = shown(half.temporary), bulletin = shown(half.bulletin);
  switch (half.fit) {
    case TempFit::kNoTemporary:
      return;
    case TempFit::kRestore:
      plan.said.push_back(temp + " is the old " + bulletin + ", which is missing: it is put back");
      hp.becomes = Becomes::kTemporary;
      return;
    case TempFit::kWhole:
      plan.said.push_back(bulletin + " holds a newsletter and the whole of " + temp + ": the Append was done");
      hp.drop_temporary = true;
      return;
    case TempFit::kWholeCorrection:
      if (!roll_back) {
        plan.said.push_back(bulletin + " holds a correction and the rest of " + temp + ": the correction was done");
        hp.drop_temporary = true;
        return;
      }
      plan.said.push_back(bulletin + " holds a correction that the other half lacks: " + temp + " is put back");
      break;
    case TempFit::kGivesWay:
    case TempFit::kGivesWayCorrection:
      plan.said.push_back(bulletin + " holds only the start of what was written over " + temp + ": " + temp +
                          " is put back");
      break;
    case TempFit::kFitsNot:
      plan.left = temp + " fits neither " + bulletin + " nor its absence; it may be another pair's";
      return;
  }
  hp.becomes = Becomes::kTemporary;
  if (half.bulletin.tops.count == 0) return;
  const bool correction = half.fit == TempFit::kWholeCorrection || half.fit == TempFit::kGivesWayCorrection;
  const Found& plain_holder = plan.half[0].becomes == Becomes::kTemporary ? halves[0].temporary : halves[0].bulletin;
  const std::optional<CorrectionMark> mark =
      correction ? mark_for(plain_holder, half.bulletin.tops.newsletter[0]) : std::nullopt;
  add_rescue(plan, half.bulletin.tops.newsletter[0], mark, "--append");
}

// The file that will be the half's bulletin.
const Found& holder_of(const Half& half, const HalfPlan& hp) {
  return hp.becomes == Becomes::kTemporary ? half.temporary : hp.becomes == Becomes::kFresh ? half.fresh : half.bulletin;
}

// What the bulletin of a half would hold once its temporary file is decided.
void settle_after_temporary(const Half& half, HalfPlan& hp) {
  const Found& holder = holder_of(half, hp);
  hp.there = holder.there;
  hp.result = holder.tops;
}

// Decides the .NEW files: a whole pair of them that match is switched in; one whose other half
// was already switched in (its bulletin is that same newsletter alone) is switched in too; any
// other goes, a whole newsletter in it saved first.
void plan_fresh(const std::array<Half, 2>& halves, Plan& plan) {
  const bool pair_whole = halves[0].fresh_whole && halves[1].fresh_whole &&
                          same_newsletter(halves[0].fresh.tops.newsletter[0], halves[1].fresh.tops.newsletter[0]);
  for (int h = 0; h < 2; ++h) {
    const Half& half = halves[h];
    const Half& other = halves[1 - h];
    HalfPlan& hp = plan.half[h];
    if (!half.fresh.there) continue;
    const std::string fresh = shown(half.fresh);
    const HalfPlan& op = plan.half[1 - h];
    const bool other_switched = half.fresh_whole && op.there && op.result.count == 1 &&
                                op.result.end[0] == static_cast<std::size_t>(holder_of(other, op).st.st_size) &&
                                same_newsletter(op.result.newsletter[0], half.fresh.tops.newsletter[0]);
    if (pair_whole || other_switched) {
      plan.said.push_back(fresh + " is a whole newsletter whose pair is written: it is switched in");
      // A bulletin that is a newsletter alone may be the one Overwrite already switched in, the .NEW file
      // then being the old one kept under its name: the contents can't tell, so it is saved too.
      if (hp.there && hp.result.count == 1 && !same_newsletter(hp.result.newsletter[0], half.fresh.tops.newsletter[0])) {
        plan.said.push_back(shown(half.bulletin) + " is a newsletter alone too, which may be the one switched in: "
                            "it is saved");
        add_rescue(plan, hp.result.newsletter[0], std::nullopt, "--overwrite");
      }
      hp.becomes = Becomes::kFresh;
      hp.there = true;
      hp.result = half.fresh.tops;
      continue;
    }
    hp.drop_fresh = true;
    if (half.fresh_whole) {
      plan.said.push_back(fresh + " is a newsletter whose other half was never written: it goes, saved first");
      add_rescue(plan, half.fresh.tops.newsletter[0], std::nullopt, "--overwrite");
    } else {
      plan.said.push_back(fresh + " is no newsletter Overwrite finished: it goes");
    }
  }
}

// The pair rule: the two newest newsletters agree, or one half holds exactly one more on top,
// which is taken out of it (saved first).
void plan_pair(const std::array<Half, 2>& halves, Plan& plan) {
  HalfPlan& plain = plan.half[0];
  HalfPlan& color = plan.half[1];
  const std::string p = shown(halves[0].bulletin), c = shown(halves[1].bulletin);
  if (!plain.there || !color.there) {
    plan.left = (plain.there ? c : p) + " is missing";
    return;
  }
  if (plain.result.count == 0 || color.result.count == 0) {
    plan.left = (plain.result.count == 0 ? p : c) + " does not begin with a newsletter kavorn can read back";
    return;
  }
  const NewestNewsletter& p0 = plain.result.newsletter[0];
  const NewestNewsletter& c0 = color.result.newsletter[0];
  if (same_newsletter(p0, c0)) return;
  for (int h = 0; h < 2; ++h) {
    HalfPlan& more = plan.half[h];
    const HalfPlan& less = plan.half[1 - h];
    if (more.result.count < 2 || !same_newsletter(more.result.newsletter[1], less.result.newsletter[0])) continue;
    plan.said.push_back((h == 0 ? p : c) + " holds " + named(more.result.newsletter[0]) + " on top of what " +
                        (h == 0 ? c : p) + " holds: it is taken out, saved first");
    add_rescue(plan, more.result.newsletter[0], std::nullopt, "--append");
    // An Append that was done over a temporary file still there: the temporary file is the bulletin without it.
    if (more.drop_temporary && halves[h].fit == TempFit::kWhole) {
      more.drop_temporary = false;
      more.becomes = Becomes::kTemporary;
      more.result = halves[h].temporary.tops;
    } else {
      more.take_out_top = true;
    }
    return;
  }
  plan.left = p + " and " + c + " begin with different newsletters: " + named(p0) + " and " + named(c0);
}

Plan make_plan(const std::array<Half, 2>& halves, int roll_backs) {
  Plan plan;
  for (int h = 0; h < 2; ++h) {
    plan_temporary(halves, h, (roll_backs >> h) & 1, plan);
    settle_after_temporary(halves[h], plan.half[h]);
  }
  if (!plan.left.empty()) return plan;
  plan_fresh(halves, plan);
  plan_pair(halves, plan);
  return plan;
}

// Makes the directory's entries durable.
void sync_directory(Run& run, const Found& file) {
  if (fsync(file.place.directory.fd) != 0 && errno != EINVAL && errno != EROFS)
    stop_with_runtime_error(run.console, dos_error_from_errno(errno, kDiskWriteError), "fsync " + file.shown);
}

void say(const std::string& line) { std::printf("%s\n", line.c_str()); }

// Puts `from` in the place of the bulletin, replacing what the name holds.
void move_over(Run& run, const Found& from, const Found& bulletin) {
  if (renameat(from.place.directory.fd, from.place.on_disk.c_str(), bulletin.place.directory.fd,
               bulletin.target().c_str()) != 0)
    stop_with_runtime_error(run.console, dos_error_from_errno(errno, kAccessDenied), "rename " + from.shown);
  sync_directory(run, bulletin);
  say("put " + shown(from) + " in the place of " + shown(bulletin));
}

void remove_file(Run& run, const Found& file) {
  if (unlinkat(file.place.directory.fd, file.place.on_disk.c_str(), 0) != 0)
    stop_with_runtime_error(run.console, dos_error_from_errno(errno, kAccessDenied), "delete " + file.shown);
  sync_directory(run, file);
  say("removed " + shown(file));
}

// Writes all the bytes; a full disk stops the run with 101.
void write_all(Run& run, int fd, const char* data, std::size_t size, const std::string& name) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0)
      stop_with_runtime_error(run.console, written < 0 ? dos_error_from_errno(errno, kDiskWriteError) : kDiskWriteError,
                              "write " + name);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Takes the newest newsletter out of a bulletin: the rest is written whole as its .NEW file, synced,
// and renamed over it, so that a cut meanwhile leaves the bulletin as it was and a .NEW file that
// the next repair decides.
void take_out_top(Run& run, const DosDirectory& news, const std::string& directory, std::size_t below_from,
                  const Half& half, const HalfPlan& hp) {
  const Found bulletin = look_at(news, directory, below_from, half.bulletin.shown.substr(directory.size()), half.color);
  const Found fresh = look_at(news, directory, below_from, half.fresh.shown.substr(directory.size()), half.color);
  if (!bulletin.there || !bulletin.plain_file || fresh.there)
    stop_with_runtime_error(run.console, kAccessDenied, "rename " + bulletin.shown);
  UniqueFd in = open_found(bulletin);
  if (in.fd < 0) stop_with_runtime_error(run.console, dos_error_from_errno(errno, kAccessDenied), "open " + bulletin.shown);
  UniqueFd out(openat(fresh.place.directory.fd, fresh.place.created.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0666));
  if (out.fd < 0) stop_with_runtime_error(run.console, dos_error_from_errno(errno, kAccessDenied), "create " + fresh.shown);
  [[maybe_unused]] const bool owned = fchown(out.fd, bulletin.st.st_uid, bulletin.st.st_gid) == 0;
  [[maybe_unused]] const bool moded = fchmod(out.fd, bulletin.st.st_mode & 07777) == 0;
  const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
  for (off_t at = static_cast<off_t>(hp.result.end[0]);;) {
    const ssize_t got = pread(in.fd, block.get(), kBlock, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) stop_with_runtime_error(run.console, dos_error_from_errno(errno, kDiskReadError), "read " + bulletin.shown);
    if (got == 0) break;
    write_all(run, out.fd, block.get(), static_cast<std::size_t>(got), fresh.shown);
    at += got;
  }
  if (fsync(out.fd) != 0 || close(out.release()) != 0)
    stop_with_runtime_error(run.console, dos_error_from_errno(errno, kDiskWriteError), "fsync " + fresh.shown);
  if (renameat(fresh.place.directory.fd, fresh.place.created.c_str(), bulletin.place.directory.fd,
               bulletin.place.on_disk.c_str()) != 0)
    stop_with_runtime_error(run.console, dos_error_from_errno(errno, kAccessDenied), "rename " + fresh.shown);
  sync_directory(run, bulletin);
  say("took " + named(hp.result.newsletter[0]) + " out of " + shown(bulletin));
}

// The same lock a write step holds (bulletin/write_lock.h): an exclusive flock on the directory's
// own descriptor, polled so that a break still ends a waiting repair. A repair has no screen and
// acts on a pair only once its whole plan is made, so it waits here by itself rather than in a
// write step's console pause. Where the file system refuses the lock the repair goes on unlocked,
// saying so.
UniqueFd lock_directory(const DosDirectory& news, const std::string& shown_directory) {
  UniqueFd lock(openat(news.directory.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock.fd < 0) return lock;
  for (long waited = 0;; waited += kLockPollMs) {
    if (flock(lock.fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      std::fprintf(stderr, "kavorn: %s can't be locked (%s); runs on other machines are not kept apart\n",
                   shown_directory.c_str(), std::strerror(errno));
      return lock;
    }
    if (waited == kLockReportMs)
      std::fprintf(stderr, "kavorn: waiting for %s: another run is writing there\n", shown_directory.c_str());
    const timespec pause{0, kLockPollMs * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

// Carries the plan out: the rescues first, then each half's temporary and .NEW files, then the pair rule.
int carry_out(Run& run, const DosDirectory& news, const std::string& directory, std::size_t below_from,
              const std::array<Half, 2>& halves, const Plan& plan, const RescueSaver& save_rescue) {
  const std::string base = run.setup.parameters.empty() ? "" : " " + run.setup.parameters[0];
  for (const Rescue& rescue : plan.rescues) {
    const std::optional<std::string> where = save_rescue(rescue.text);
    if (!where) {
      std::fputs("kavorn: a newsletter the repair would take out could not be saved; nothing was changed\n", stderr);
      return kRepairLeftStatus;
    }
    say("saved " + rescue.what + " in " + *where + "; to finish the run that was cut off: kavorn " +
        (rescue.finish.empty() ? "--correct --from " + *where : "--from " + *where + " " + rescue.finish) + base);
  }
  for (int h = 0; h < 2; ++h) {
    const Half& half = halves[h];
    const HalfPlan& hp = plan.half[h];
    if (hp.becomes == Becomes::kTemporary) move_over(run, half.temporary, half.bulletin);
    if (hp.drop_temporary) remove_file(run, half.temporary);
    if (hp.becomes == Becomes::kFresh) move_over(run, half.fresh, half.bulletin);
    if (hp.drop_fresh) remove_file(run, half.fresh);
  }
  for (int h = 0; h < 2; ++h)
    if (plan.half[h].take_out_top) take_out_top(run, news, directory, below_from, halves[h], plan.half[h]);
  return 0;
}

bool changes_something(const Plan& plan) {
  for (const HalfPlan& hp : plan.half)
    if (hp.becomes != Becomes::kItself || hp.drop_temporary || hp.drop_fresh || hp.take_out_top) return true;
  return false;
}

// Looks at both halves and their leftovers; false (said on standard error) when a name is no plain
// file of its own, which the repair never touches.
bool look_at_halves(Run& run, const DosDirectory& news, const std::string& directory, std::size_t below_from,
                    std::array<Half, 2>& halves) {
  const std::string base = run.setup.bulletin_base_name.str();
  for (int h = 0; h < 2; ++h) {
    Half& half = halves[h];
    const std::string extension = h == 0 ? "BBS" : "CLR";
    half.color = h == 1;
    half.bulletin = look_at(news, directory, below_from, base + "." + extension, half.color);
    half.temporary = look_at(news, directory, below_from, extension + ".TMP", half.color);
    half.fresh = look_at(news, directory, below_from, extension + ".NEW", half.color);
    for (const Found* f : {&half.bulletin, &half.temporary, &half.fresh}) {
      if (f->there && !f->plain_file) {
        std::fprintf(stderr, "kavorn: %s is not a plain file of its own; nothing was changed\n", shown(*f).c_str());
        return false;
      }
      if (!f->there && f->place.dos_error != kFileNotFound)
        stop_with_runtime_error(run.console, f->place.dos_error, "open " + f->shown);
    }
    half.fresh_whole = half.fresh.there && half.fresh.tops.count == 1 &&
                       half.fresh.tops.end[0] == static_cast<std::size_t>(half.fresh.st.st_size);
  }
  for (Half& half : halves) half.fit = fit_of(half);
  return true;
}

}  // namespace

int repair_bulletin_pair(Run& run, const RescueSaver& save_rescue) {
  const std::string directory = run.setup.newsletter_directory.str();
  const std::size_t below_from = newsletter_directory_end(directory);
  const DosDirectory news =
      directory.find('\0') != std::string::npos
          ? DosDirectory{UniqueFd(), kPathNotFound}
          : open_dos_directory(std::string_view(directory).substr(0, below_from), NameText::kCp437, AT_FDCWD);
  const std::string shown_directory = utf8_from_cp437(directory.empty() ? std::string(".") : directory);
  if (news.dos_error != 0) stop_with_runtime_error(run.console, news.dos_error, "open " + directory);
  const UniqueFd lock = lock_directory(news, shown_directory);
  std::array<Half, 2> halves;
  if (!look_at_halves(run, news, directory, below_from, halves)) return kRepairLeftStatus;
  if (!halves[0].bulletin.there && !halves[1].bulletin.there && !halves[0].temporary.there &&
      !halves[1].temporary.there && !halves[0].fresh.there && !halves[1].fresh.there) {
    say(shown(halves[0].bulletin) + " and " + shown(halves[1].bulletin) +
        " are not there, nor anything a cut-off run leaves: nothing to repair");
    return 0;
  }

  // A finished correction in one half only is taken back where that makes the pair agree.
  Plan plan = make_plan(halves, 0);
  for (int roll_backs = 1; roll_backs < 4 && !plan.left.empty(); ++roll_backs) {
    const bool can = ((roll_backs & 1) == 0 || halves[0].fit == TempFit::kWholeCorrection) &&
                     ((roll_backs & 2) == 0 || halves[1].fit == TempFit::kWholeCorrection);
    if (!can) continue;
    Plan other = make_plan(halves, roll_backs);
    if (other.left.empty()) plan = std::move(other);
  }
  for (const std::string& line : plan.said) say("found: " + line);
  if (!plan.left.empty()) {
    say("left as it is: " + plan.left);
    std::fprintf(stderr, "kavorn: %s; nothing was changed\n", plan.left.c_str());
    return kRepairLeftStatus;
  }
  if (!changes_something(plan)) {
    say(shown(halves[0].bulletin) + " and " + shown(halves[1].bulletin) + " agree; nothing was changed");
    return 0;
  }
  const int status = carry_out(run, news, directory, below_from, halves, plan, save_rescue);
  if (status == 0)
    say(shown(halves[0].bulletin) + " and " + shown(halves[1].bulletin) + " agree now");
  return status;
}

std::optional<NewestNewsletter> newest_color_newsletter(std::string_view color_bulletin) {
  NewestNewsletter newest;
  std::size_t end = 0;
  if (!newsletter_at(color_bulletin, 0, true, newest, end)) return std::nullopt;
  return newest;
}

void remove_node_file_strays(int directory_fd) {
  constexpr std::string_view kNodeFile = "SFNODE.DAT";
  constexpr std::string_view kStrayMark = ".kavorn-node-";
  constexpr std::size_t kUniqueLetters = 6;
  UniqueFd listing(openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing.fd < 0) return;
  std::vector<std::string> strays;
  // The directory's names are read first and removed afterwards, so the listing never changes under the reader.
  if (DIR* dir = fdopendir(listing.release())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name.size() != kNodeFile.size() + kStrayMark.size() + kUniqueLetters) continue;
      if (strncasecmp(name.data(), kNodeFile.data(), kNodeFile.size()) != 0) continue;
      if (name.substr(kNodeFile.size(), kStrayMark.size()) != kStrayMark) continue;
      bool unique = true;
      for (const char c : name.substr(kNodeFile.size() + kStrayMark.size()))
        unique = unique && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
      if (unique) strays.emplace_back(name);
    }
    closedir(dir);
  }
  for (const std::string& stray : strays) {
    struct stat st;
    if (fstatat(directory_fd, stray.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlinkat(directory_fd, stray.c_str(), 0) == 0) say("removed " + stray + ", left by a cut-off kavorn-node");
  }
  if (!strays.empty()) fsync(directory_fd);
}
