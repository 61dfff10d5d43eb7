// The benchmark suite: what kavorn costs a sysop, each figure measured side by side with
// what he would use instead, in one run, ending in one table.
//
//   kavorn_bench            the figures of the README (a few minutes; some 6 GB free on the disk)
//   kavorn_bench --small    every benchmark once on small inputs (CI keeps them working)
//   --append=1,10           Append only onto these sizes, in MB (none: --append=)
//   --typing=N              N keys typed on the terminal (none: --typing=0)
//   --places=disk,ext4,tmpfs  where Append is measured: this disk, a journaled ext4 loop image,
//                           tmpfs (the last two need root; --small: this disk alone)
//
// Google Benchmark flags (--benchmark_filter and so on) go to the keystroke benchmarks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run.h"
#include "console/program_end.h"
#include "console/renderer.h"
#include "console/test_backend.h"
#include "app/flow.h"
#include "history.h"
#include "places.h"
#include "processes.h"
#include "session.h"
#include "settings/color_scheme.h"
#include "terminal_bytes.h"

namespace fs = std::filesystem;

namespace {

struct Settings {
  bool small = false;
  std::vector<std::size_t> append_sizes = {1u << 20, 10u << 20, 100u << 20, 1000u << 20};  // each old bulletin
  std::vector<std::string> places = {"disk", "ext4", "tmpfs"};
  int append_rounds = 5;
  int large_append_rounds = 3;  // for 1000 MB
  std::size_t typing_keys = 140000;
  int typing_rounds = 5;
  int startup_rounds = 41;
};

// A directory of its own below the system's temporary directory (or KAVORN_BENCH_DIR), removed at the end.
fs::path bench_base() {
  const char* base = std::getenv("KAVORN_BENCH_DIR");
  return (base != nullptr && *base != '\0') ? fs::path(base) : fs::temp_directory_path();
}

struct WorkDirectory {
  fs::path path;
  explicit WorkDirectory(const fs::path& base = bench_base()) {
    std::string pattern = base / "kavorn-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("can't make " + pattern);
    path = pattern;
  }
  ~WorkDirectory() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// The figures of paired runs: the median of each pair's ratio and their spread.
struct Ratios {
  std::vector<double> pairs;
  double median_ratio() const { return median(pairs); }
  double lowest() const { return pairs.empty() ? 0 : *std::min_element(pairs.begin(), pairs.end()); }
  double highest() const { return pairs.empty() ? 0 : *std::max_element(pairs.begin(), pairs.end()); }
};

// One key through the line-entry editor, the screen model and the renderer (into a buffer):
// each iteration types the whole newsletter of the session, and the time is given per key.
void keystroke_benchmark(benchmark::State& state, const std::vector<int>& keys) {
  std::string out;
  for (auto _ : state) {
    Run run;
    TestBackend backend;
    backend.keys.assign(keys.begin(), keys.end());
    TerminalPicture picture;
    backend.on_update = [&](const Screen& screen) {
      out.clear();
      render_screen(picture, screen, out);
      benchmark::DoNotOptimize(out.data());
    };
    run.console.backend = &backend;
    run.setup.colors = default_color_scheme();
    clear_screen(run.console);
    try {
      make_entry_run(run);  // the correctness question finds no key left: Ctrl-Break ends it
    } catch (const ProgramEnd&) {
    }
  }
  state.counters["per_key"] = benchmark::Counter(static_cast<double>(keys.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// The renderer alone, screen after screen of the typing.
void render_benchmark(benchmark::State& state, const std::vector<Screen>& screens) {
  std::string out;
  for (auto _ : state) {
    TerminalPicture picture;
    for (const Screen& screen : screens) {
      out.clear();
      render_screen(picture, screen, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["per_key"] = benchmark::Counter(static_cast<double>(screens.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// Keeps the figures of the keystroke benchmarks while the console shows them as usual. With
// repetitions the median is kept: the median aggregate where it is reported, else the median of
// the repetitions; a benchmark that did not run has no figure.
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  std::optional<double> seconds_per_key(std::string_view prefix) const {
    const auto found = figures_.find(std::string(prefix));
    if (found == figures_.end()) return std::nullopt;
    if (found->second.median) return found->second.median;
    if (found->second.runs.empty()) return std::nullopt;
    return median(found->second.runs);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto counter = run.counters.find("per_key");
      if (counter == run.counters.end() || run.error_occurred) continue;
      const std::string name = run.run_name.function_name.substr(0, run.run_name.function_name.find('/'));
      // The counter is already per second of CPU time; inverted, it is seconds per key.
      if (run.run_type == Run::RT_Iteration)
        figures_[name].runs.push_back(counter->second.value);
      else if (run.aggregate_name == "median")
        figures_[name].median = counter->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  struct Figure {
    std::vector<double> runs;
    std::optional<double> median;
  };
  std::map<std::string, Figure> figures_;
};

struct AppendFigures {
  std::size_t bytes = 0;      // each old bulletin
  double kavorn_seconds = 0;
  double peer_seconds = 0;    // cat + sync -f
  double delete_seconds = 0;  // deleting cat's two copies
  double kavorn_cpu_seconds = 0;
  long max_rss_kb = 0;
  long own_kb = 0;            // the peak of kavorn's own anonymous pages
  Ratios to_peer;             // kavorn against cat + sync -f, each round
  Ratios to_peer_and_delete;  // kavorn against cat + sync -f + rm, each round
};

// Appending onto an old bulletin pair of `bytes` each in `directory`, against cat + sync copying
// the same files and rm deleting the copies (the deletes are part of Append), taken in turn.
AppendFigures measure_append(const std::string& launch, const std::string& kavorn, const fs::path& directory,
                             std::size_t bytes, int rounds) {
  WorkDirectory work(directory);
  const std::string bbs = work.path.string();
  write_node_file(bbs, bbs);
  write_history(bbs + "/ZAZOVURO.BBS", bbs + "/ZAZOVURO.CLR", bytes);
  const std::vector<std::string> old_pair = {bbs + "/ZAZOVURO.BBS", bbs + "/ZAZOVURO.CLR"};
  const std::vector<std::string> copies = {bbs + "/COPY.BBS", bbs + "/COPY.CLR"};
  std::vector<double> kavorn_times, peer_times, delete_times, cpu_times;
  AppendFigures figures;
  figures.bytes = bytes;
  for (int round = 0; round < rounds; ++round) {
    settle_disk(bbs);
    const ChildRun appended = run_kavorn_append(launch, kavorn, bbs);
    if (appended.status != 0) throw std::runtime_error("kavorn's Append ended with status " + std::to_string(appended.status));
    kavorn_times.push_back(appended.seconds);
    cpu_times.push_back(appended.cpu_seconds);
    figures.max_rss_kb = std::max(figures.max_rss_kb, appended.max_rss_kb);
    figures.own_kb = std::max(figures.own_kb, appended.own_kb);
    settle_disk(bbs);
    const ChildRun copied = run_cat_and_sync(old_pair, copies);
    if (copied.status != 0) throw std::runtime_error("cat + sync failed");
    peer_times.push_back(copied.seconds);
    settle_disk(bbs);
    delete_times.push_back(seconds_to_delete(copies));
    figures.to_peer.pairs.push_back(appended.seconds / copied.seconds);
    figures.to_peer_and_delete.pairs.push_back(appended.seconds / (copied.seconds + delete_times.back()));
  }
  figures.kavorn_seconds = median(kavorn_times);
  figures.peer_seconds = median(peer_times);
  figures.delete_seconds = median(delete_times);
  figures.kavorn_cpu_seconds = median(cpu_times);
  return figures;
}

// The Append figures of one place, at every size.
struct PlaceFigures {
  std::string name;
  std::string why_not;  // the place could not be made
  std::vector<AppendFigures> sizes;
};

struct TypingFigures {
  double kavorn_seconds_per_key = 0;  // user + system time of the whole process, per key
  double floor_seconds_per_key = 0;
  double kavorn_user_per_key = 0;     // user time alone
  double floor_user_per_key = 0;
  Ratios ratios;                      // kavorn against the floor, each round
  std::size_t floor_write = 0;        // the floor's bytes per key: kavorn's, rounded
  double kavorn_bytes_per_key = 0;
  std::size_t keys = 0;
};

// Lines typed and rubbed out again in the line-entry editor, `count` keys in all: 60 characters of
// the prose, then 60 Backspaces, so the typing never leaves the first line and every key draws.
std::string typing_run(std::size_t count) {
  std::string letters;
  for (char c : newsletter_prose())
    if (c >= ' ') letters.push_back(c);
  constexpr std::size_t kTyped = 60;
  std::string keys;
  for (std::size_t at = 0; keys.size() < count; at = (at + kTyped) % (letters.size() - kTyped)) {
    keys += letters.substr(at, kTyped);
    keys += std::string(kTyped, '\b');
  }
  keys.resize(count);
  return keys;
}

// The whole process typed into on a pseudo-terminal, beside the floor program in the same run.
// The floor writes floor_write bytes per key; 0: as many as kavorn's first run showed per key.
TypingFigures measure_typing(const std::string& kavorn, const std::string& floor, std::size_t count, int rounds,
                             Pace pace, std::size_t floor_write) {
  WorkDirectory work;
  const std::string bbs = work.path.string();
  write_node_file(bbs, bbs);
  const std::string keys = typing_run(count);
  const std::vector<TypingStep> into_editor = {{"What Is Your Subject?", "Typing All Night\r"}, {"Char#", ""}};
  TypingFigures figures;
  figures.keys = keys.size();
  figures.floor_write = floor_write;
  std::vector<double> kavorn_times, floor_times, kavorn_user, floor_user;
  for (int round = 0; round < rounds; ++round) {
    const TypingRun typed = type_on_terminal({kavorn}, bbs, into_editor, keys, pace);
    if (typed.keys != keys.size()) throw std::runtime_error("kavorn did not take every key");
    kavorn_times.push_back(typed.cpu_seconds / static_cast<double>(typed.keys));
    kavorn_user.push_back(typed.user_seconds / static_cast<double>(typed.keys));
    if (round == 0) {
      figures.kavorn_bytes_per_key = static_cast<double>(typed.bytes_shown) / static_cast<double>(typed.keys);
      if (figures.floor_write == 0)
        figures.floor_write = std::max<std::size_t>(1, static_cast<std::size_t>(figures.kavorn_bytes_per_key + 0.5));
    }
    const TypingRun floored =
        type_on_terminal({floor, std::to_string(figures.floor_write)}, bbs, {{"Floor ready", ""}}, keys, pace);
    floor_times.push_back(floored.cpu_seconds / static_cast<double>(floored.keys));
    floor_user.push_back(floored.user_seconds / static_cast<double>(floored.keys));
    figures.ratios.pairs.push_back(kavorn_times.back() / floor_times.back());
  }
  figures.kavorn_seconds_per_key = median(kavorn_times);
  figures.floor_seconds_per_key = median(floor_times);
  figures.kavorn_user_per_key = median(kavorn_user);
  figures.floor_user_per_key = median(floor_user);
  return figures;
}

struct StartupFigures {
  double prompt_seconds = 0;
  double help_seconds = 0;
};

// From exec to the subject prompt on the terminal, against the help screen of the same binary.
StartupFigures measure_startup(const std::string& kavorn, int rounds) {
  WorkDirectory work;
  const std::string bbs = work.path.string();
  write_node_file(bbs, bbs);
  std::vector<double> prompt, help;
  for (int round = 0; round < rounds; ++round) {
    prompt.push_back(run_on_terminal(kavorn, {}, bbs, "What Is Your Subject?").seconds);
    const ChildRun shown = run_on_terminal(kavorn, {"/H"}, bbs, "");
    if (shown.status != 0) throw std::runtime_error("kavorn /H ended with status " + std::to_string(shown.status));
    help.push_back(shown.seconds);
  }
  return {median(prompt), median(help)};
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string verdict(bool met) { return met ? "met" : "NOT met"; }

void print_row(const std::vector<std::string>& cells) {
  std::string line = "|";
  for (const std::string& cell : cells) line += " " + cell + " |";
  std::printf("%s\n", line.c_str());
}

std::string megabytes(std::size_t bytes) {
  return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes >> 10) + " KB";
}

std::string microseconds(double seconds) { return fixed(seconds * 1e6, 2) + " us"; }
std::string milliseconds(double seconds) { return fixed(seconds * 1e3, seconds < 0.1 ? 1 : 0) + " ms"; }

std::string spread(const Ratios& r) {
  return fixed(r.median_ratio(), 2) + " [" + fixed(r.lowest(), 2) + "-" + fixed(r.highest(), 2) + "], " +
         std::to_string(r.pairs.size()) + " pairs";
}

// CPU per key of the whole process beside the floor's, for keys at one pace. Typed keys must
// cost at most 1.3 times the floor; keys sent at once are drawn together, far below it.
void print_typing_row(const std::string& pace, const TypingFigures& f, bool judged) {
  const double ratio = f.ratios.median_ratio();
  print_row({"CPU per keystroke, whole process on a terminal, " + std::to_string(f.keys) + " keys " + pace + " (" +
                 fixed(f.kavorn_bytes_per_key, f.kavorn_bytes_per_key < 1 ? 3 : 1) + " bytes shown per key)",
             microseconds(f.kavorn_seconds_per_key) + " (user " + microseconds(f.kavorn_user_per_key) + ")",
             microseconds(f.floor_seconds_per_key) + " (user " + microseconds(f.floor_user_per_key) +
                 "; floor: a read, a write of " + std::to_string(f.floor_write) + " bytes)",
             spread(f.ratios), judged ? "at most 1.3: " + verdict(ratio <= 1.3) : ""});
}

// The Append table: one row per place and size, against cat + sync -f + rm (the deletes are part
// of Append, and cat + sync -f never pays them) and against cat + sync -f alone, each round's pair
// taken in turn. Targets at 100 MB and 1000 MB: at most 0.95 on this disk, 0.9 on the others.
// Peak memory: below 6 MB at every size, and flat: the largest and the smallest peak of a place
// within 256 KB.
void print_append_table(const std::vector<PlaceFigures>& places) {
  print_row({"Append onto old bulletins of", "Where", "kavorn", "its CPU", "cat + sync -f", "rm of the copies",
             "Ratio to cat + sync -f + rm [spread], pairs", "Ratio to cat + sync -f [spread]", "Peak memory",
             "Its own (heap, stack)", "Target"});
  print_row({"---:", "---", "---:", "---:", "---:", "---:", "---:", "---:", "---:", "---:", "---"});
  for (const PlaceFigures& place : places) {
    if (!place.why_not.empty()) {
      print_row({"", place.name, place.why_not, "", "", "", "", "", "", "", ""});
      continue;
    }
    long lowest_rss = 0, highest_rss = 0;
    for (const AppendFigures& f : place.sizes) {
      lowest_rss = lowest_rss == 0 ? f.max_rss_kb : std::min(lowest_rss, f.max_rss_kb);
      highest_rss = std::max(highest_rss, f.max_rss_kb);
    }
    const double at_most = place.name == "this disk" ? 0.95 : 0.9;
    for (const AppendFigures& f : place.sizes) {
      std::string target;
      if (f.bytes >= (100u << 20)) {
        const double ratio = f.to_peer_and_delete.median_ratio();
        target = "at most " + fixed(at_most, 2) + ": " + verdict(ratio <= at_most) + "; ";
      }
      target += "peak under 6 MB: " + verdict(f.max_rss_kb < 6 * 1024);
      if (&f == &place.sizes.back() && place.sizes.size() > 1)
        target += "; flat (" + std::to_string(highest_rss - lowest_rss) + " KB from least to most): " +
                  verdict(highest_rss - lowest_rss <= 256);
      print_row({megabytes(f.bytes) + " each", place.name, milliseconds(f.kavorn_seconds),
                 milliseconds(f.kavorn_cpu_seconds), milliseconds(f.peer_seconds), milliseconds(f.delete_seconds),
                 spread(f.to_peer_and_delete),
                 fixed(f.to_peer.median_ratio(), 2) + " [" + fixed(f.to_peer.lowest(), 2) + "-" +
                     fixed(f.to_peer.highest(), 2) + "]",
                 std::to_string(f.max_rss_kb) + " KB", std::to_string(f.own_kb) + " KB", target});
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::vector<char*> passed;
  std::optional<std::vector<std::size_t>> sizes_asked;
  std::optional<std::size_t> keys_asked;
  std::optional<std::vector<std::string>> places_asked;
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--small") {
      settings.small = true;
    } else if (argument.starts_with("--append=")) {
      sizes_asked.emplace();
      for (const char* at = argv[i] + 9; *at != '\0';) {
        char* end = nullptr;
        sizes_asked->push_back(static_cast<std::size_t>(std::strtoul(at, &end, 10)) << 20);
        at = *end == ',' ? end + 1 : end;
        if (end == at && *end != '\0') break;
      }
    } else if (argument.starts_with("--places=")) {
      places_asked.emplace();
      std::string_view list = argument.substr(9);
      while (!list.empty()) {
        const std::size_t comma = list.find(',');
        places_asked->emplace_back(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      }
    } else if (argument.starts_with("--typing=")) {
      keys_asked = static_cast<std::size_t>(std::strtoul(argv[i] + 9, nullptr, 10));
    } else {
      passed.push_back(argv[i]);
    }
  }
  if (settings.small) {
    settings.append_sizes = {64u << 10, 256u << 10};
    settings.append_rounds = 1;
    settings.large_append_rounds = 1;
    settings.typing_keys = 1200;
    settings.typing_rounds = 1;
    settings.startup_rounds = 1;
    settings.places = {"disk"};
  }
  if (places_asked) settings.places = *places_asked;
  if (sizes_asked) settings.append_sizes = *sizes_asked;
  if (keys_asked) settings.typing_keys = *keys_asked;
  const std::string kavorn = std::getenv("KAVORN") != nullptr ? std::getenv("KAVORN") : KAVORN_BINARY;

  // 1. The whole session, recorded once; its screens go to kavorn's renderer and to ncurses set up both ways.
  RecordedSession session;
  {
    WorkDirectory work;
    session = record_session(work.path.string());
  }
  if (session.exit_status != 0) {
    std::fprintf(stderr, "the scripted session did not end with Overwrite (status %d)\n", session.exit_status);
    return 1;
  }
  const ByteCount kavorn_bytes_sent = kavorn_bytes(session);
  const ByteCount ncurses_bytes_sent = ncurses_bytes(session, NcursesColors::Pairs);
  const ByteCount ncurses_default_bytes_sent = ncurses_bytes(session, NcursesColors::Defaults);

  // 2. The keystroke inside the process, with Google Benchmark.
  std::vector<Screen> typing_screens;
  for (const RecordedScreen& recorded : session.screens)
    if (recorded.phase == SessionPhase::Typing) typing_screens.push_back(recorded.screen);
  auto* keystroke = benchmark::RegisterBenchmark("keystroke/editor+model+renderer", keystroke_benchmark,
                                                 session.typing_keys);
  auto* render = benchmark::RegisterBenchmark("render/typing screens", render_benchmark, typing_screens);
  for (auto* b : {keystroke, render}) {
    b->Unit(benchmark::kMicrosecond);
    if (settings.small) b->Iterations(1);
  }
  int benchmark_argc = static_cast<int>(passed.size());
  benchmark::Initialize(&benchmark_argc, passed.data());
  KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // 3. The keystroke of the whole process on a pseudo-terminal, beside the floor, typed and sent at once.
  // Sent at once, the floor still writes as much per key as a typed key draws.
  std::optional<TypingFigures> typing, pasted;
  if (settings.typing_keys > 0) {
    std::fprintf(stderr, "typing %zu keys on a terminal, %d times each ...\n", settings.typing_keys,
                 settings.typing_rounds);
    typing = measure_typing(kavorn, KAVORN_FLOOR, settings.typing_keys, settings.typing_rounds, Pace::OneAtATime, 0);
    pasted = measure_typing(kavorn, KAVORN_FLOOR, settings.typing_keys, settings.typing_rounds, Pace::AtOnce,
                            typing->floor_write);
  }

  // 4. Start-up, before the Appends leave the disk busy.
  std::fprintf(stderr, "starting up %d times ...\n", 2 * settings.startup_rounds);
  const StartupFigures startup = measure_startup(kavorn, settings.startup_rounds);

  // 5. Append at every size, in every place. A place made for the run holds the old pair, the
  // new pair and cat's copies at once.
  std::vector<PlaceFigures> appends;
  if (!settings.append_sizes.empty()) {
    const std::size_t largest = *std::max_element(settings.append_sizes.begin(), settings.append_sizes.end());
    for (const std::string& kind : settings.places) {
      Place place;
      make_place(place, kind, bench_base().string(), 4 * largest + (256u << 20));
      PlaceFigures figures{place.name, place.why_not, {}};
      if (!place.why_not.empty()) std::fprintf(stderr, "%s: %s\n", place.name.c_str(), place.why_not.c_str());
      for (const std::size_t bytes : place.directory.empty() ? std::vector<std::size_t>{} : settings.append_sizes) {
        std::fprintf(stderr, "appending onto a history of %s on %s ...\n", megabytes(bytes).c_str(), place.name.c_str());
        const int rounds = bytes >= (1000u << 20) ? settings.large_append_rounds : settings.append_rounds;
        figures.sizes.push_back(measure_append(KAVORN_LAUNCH, kavorn, place.directory, bytes, rounds));
      }
      appends.push_back(figures);
    }
  }


  char date[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
  std::printf("\nkavorn, measured %s%s\n\n", date, settings.small ? " (small inputs: the figures mean nothing)" : "");
  print_row({"Figure", "kavorn", "Alternative", "Ratio", "Target"});
  print_row({"---", "---:", "---:", "---:", "---"});
  const auto total = [](const ByteCount& c) { return static_cast<double>(c.total()); };
  const double byte_ratio = total(kavorn_bytes_sent) / total(ncurses_bytes_sent);
  print_row({"Bytes to the terminal, whole session (" + std::to_string(session.screens.size()) + " screens, " +
                 std::to_string(session.keys) + " keys)",
             std::to_string(kavorn_bytes_sent.total()), std::to_string(ncurses_bytes_sent.total()) + " (ncurses)",
             fixed(byte_ratio, 2), "at most 0.6: " + verdict(byte_ratio <= 0.6)});
  print_row({"The same, ncurses with `use_default_colors()`", "",
             std::to_string(ncurses_default_bytes_sent.total()) + " (ncurses)",
             fixed(total(kavorn_bytes_sent) / total(ncurses_default_bytes_sent), 2), ""});
  for (const NamedProfile& named : byte_figure_profiles()) {
    const ByteCount sent = kavorn_bytes(session, named.profile);
    print_row({"Bytes to the terminal, whole session, " + named.name,
               std::to_string(sent.total()) + " (" + fixed(sent.per_typing_key(session), 1) + " a keystroke)",
               std::to_string(ncurses_bytes_sent.total()) + " (ncurses, xterm)", fixed(total(sent) / total(ncurses_bytes_sent), 2),
               ""});
  }
  const double per_key = kavorn_bytes_sent.per_typing_key(session);
  const auto ncurses_per_key = [&](const ByteCount& c) { return c.per_typing_key(session); };
  print_row({"Bytes per keystroke, line-entry editor (" + std::to_string(session.typing_keys.size()) + " keys)",
             fixed(per_key, 1), fixed(ncurses_per_key(ncurses_bytes_sent), 1) + " (ncurses)",
             fixed(per_key / ncurses_per_key(ncurses_bytes_sent), 2), "at most 20: " + verdict(per_key <= 20)});
  print_row({"The same, ncurses with `use_default_colors()`", "",
             fixed(ncurses_per_key(ncurses_default_bytes_sent), 1) + " (ncurses)",
             fixed(per_key / ncurses_per_key(ncurses_default_bytes_sent), 2), ""});
  if (typing) print_typing_row("typed", *typing, true);
  if (pasted) print_typing_row("sent at once", *pasted, false);
  const std::optional<double> in_process = reporter.seconds_per_key("keystroke");
  const std::optional<double> renderer_alone = reporter.seconds_per_key("render");
  print_row({"CPU per keystroke inside the process: editor, screen model, renderer",
             in_process ? microseconds(*in_process) : "not run",
             renderer_alone ? microseconds(*renderer_alone) + " (renderer alone)" : "", "",
             in_process ? "under 5 us: " + verdict(*in_process < 5e-6) : ""});
  const double startup_ratio = startup.prompt_seconds / startup.help_seconds;
  print_row({"Start-up to the subject prompt", fixed(startup.prompt_seconds * 1e3, 2) + " ms",
             fixed(startup.help_seconds * 1e3, 2) + " ms (kavorn /H)", fixed(startup_ratio, 2),
             "at most 1.2: " + verdict(startup_ratio <= 1.2)});
  std::printf("\n");
  print_append_table(appends);
  return 0;
}
