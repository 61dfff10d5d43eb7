// The benchmark suite: what kavorn costs a sysop, each figure measured side by side with
// what he would use instead, in one run, ending in one table.
//
//   kavorn_bench            the figures of the README (about a minute)
//   kavorn_bench --small    every benchmark once on small inputs (CI keeps them working)
//
// Google Benchmark flags (--benchmark_filter and so on) go to the keystroke benchmarks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "console/program_end.h"
#include "console/renderer.h"
#include "console/test_backend.h"
#include "editor/line_entry.h"
#include "history.h"
#include "processes.h"
#include "session.h"
#include "settings/color_scheme.h"
#include "terminal_bytes.h"

namespace fs = std::filesystem;

namespace {

struct Settings {
  bool small = false;
  std::size_t history_large = 100u << 20;  // each old bulletin of the large history
  std::size_t history_small = 10u << 20;   // and of the small one, for the memory figure
  int append_rounds = 5;
  int startup_rounds = 41;
};

// A directory of its own below the system's temporary directory (or KAVORN_BENCH_DIR), removed at the end.
struct WorkDirectory {
  fs::path path;
  WorkDirectory() {
    const char* base = std::getenv("KAVORN_BENCH_DIR");
    std::string pattern = ((base != nullptr && *base != '\0') ? fs::path(base) : fs::temp_directory_path()) /
                          "kavorn-bench-XXXXXX";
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
    run.colors = default_color_scheme();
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

// Keeps the figures of the keystroke benchmarks while the console shows them as usual.
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  double keystroke_seconds = 0;
  double render_seconds = 0;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto found = run.counters.find("per_key");
      if (found == run.counters.end() || run.run_type != Run::RT_Iteration) continue;
      // The counter is already per second of CPU time; inverted, it is seconds per key.
      const double seconds = found->second.value;
      if (run.benchmark_name().starts_with("keystroke")) keystroke_seconds = seconds;
      if (run.benchmark_name().starts_with("render")) render_seconds = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

struct AppendFigures {
  double kavorn_seconds = 0;
  double peer_seconds = 0;
  long max_rss_kb = 0;
};

// Appending onto an old bulletin pair of `bytes` each, against cat + sync copying the same files.
AppendFigures measure_append(const std::string& launch, const std::string& kavorn, std::size_t bytes, int rounds) {
  WorkDirectory work;
  const std::string bbs = work.path.string();
  write_node_file(bbs, bbs);
  write_history(bbs + "/ZAZOVURO.BBS", bbs + "/ZAZOVURO.CLR", bytes);
  const std::vector<std::string> old_pair = {bbs + "/ZAZOVURO.BBS", bbs + "/ZAZOVURO.CLR"};
  const std::vector<std::string> copies = {bbs + "/COPY.BBS", bbs + "/COPY.CLR"};
  std::vector<double> kavorn_times, peer_times;
  AppendFigures figures;
  for (int round = 0; round < rounds; ++round) {
    settle_disk(bbs);
    const ChildRun appended = run_kavorn_append(launch, kavorn, bbs);
    if (appended.status != 0) throw std::runtime_error("kavorn's Append ended with status " + std::to_string(appended.status));
    kavorn_times.push_back(appended.seconds);
    figures.max_rss_kb = std::max(figures.max_rss_kb, appended.max_rss_kb);
    settle_disk(bbs);
    const ChildRun copied = run_cat_and_sync(old_pair, copies);
    if (copied.status != 0) throw std::runtime_error("cat + sync failed");
    peer_times.push_back(copied.seconds);
    for (const std::string& copy : copies) fs::remove(copy);
  }
  figures.kavorn_seconds = median(kavorn_times);
  figures.peer_seconds = median(peer_times);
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

void print_row(const std::string& figure, const std::string& kavorn, const std::string& peer,
               const std::string& ratio, const std::string& target, const std::string& met) {
  std::printf("| %s | %s | %s | %s | %s | %s |\n", figure.c_str(), kavorn.c_str(), peer.c_str(), ratio.c_str(),
              target.c_str(), met.c_str());
}

std::string megabytes(std::size_t bytes) {
  return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes >> 10) + " KB";
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::vector<char*> passed;
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--small")
      settings.small = true;
    else
      passed.push_back(argv[i]);
  }
  if (settings.small) {
    settings.history_large = 256u << 10;
    settings.history_small = 64u << 10;
    settings.append_rounds = 1;
    settings.startup_rounds = 1;
  }
  const std::string kavorn = std::getenv("KAVORN") != nullptr ? std::getenv("KAVORN") : KAVORN_BINARY;

  // 1. The whole session, recorded once; its screens go to both renderers.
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
  const ByteCount ncurses_bytes_sent = ncurses_bytes(session);

  // 2. The keystroke, with Google Benchmark.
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

  // 3. Append onto a large history, and the memory it takes for two sizes.
  std::fprintf(stderr, "appending onto a history of %s, then %s ...\n", megabytes(settings.history_large).c_str(),
               megabytes(settings.history_small).c_str());
  const AppendFigures large = measure_append(KAVORN_LAUNCH, kavorn, settings.history_large, settings.append_rounds);
  const AppendFigures small = measure_append(KAVORN_LAUNCH, kavorn, settings.history_small, settings.append_rounds);

  // 4. Start-up.
  std::fprintf(stderr, "starting up %d times ...\n", 2 * settings.startup_rounds);
  const StartupFigures startup = measure_startup(kavorn, settings.startup_rounds);

  char date[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
  std::printf("\nkavorn, measured %s%s\n\n", date, settings.small ? " (small inputs: the figures mean nothing)" : "");
  print_row("Figure", "kavorn", "Alternative", "Ratio", "Target", "");
  print_row("---", "---:", "---:", "---:", "---", "---");
  const double byte_ratio =
      static_cast<double>(kavorn_bytes_sent.total()) / static_cast<double>(ncurses_bytes_sent.total());
  print_row("Bytes to the terminal, whole session (" + std::to_string(session.screens.size()) + " screens, " +
                std::to_string(session.keys) + " keys)",
            std::to_string(kavorn_bytes_sent.total()), std::to_string(ncurses_bytes_sent.total()) + " (ncurses)",
            fixed(byte_ratio, 2), "at most 0.6", verdict(byte_ratio <= 0.6));
  for (const NamedProfile& named : byte_figure_profiles()) {
    const ByteCount sent = kavorn_bytes(session, named.profile);
    print_row("Bytes to the terminal, whole session, " + named.name,
              std::to_string(sent.total()) + " (" + fixed(sent.per_typing_key(session), 1) + " a keystroke)",
              std::to_string(ncurses_bytes_sent.total()) + " (ncurses, xterm)",
              fixed(static_cast<double>(sent.total()) / static_cast<double>(ncurses_bytes_sent.total()), 2), "", "");
  }
  const double per_key = kavorn_bytes_sent.per_typing_key(session);
  print_row("Bytes per keystroke, line-entry editor (" + std::to_string(session.typing_keys.size()) + " keys)",
            fixed(per_key, 1), fixed(ncurses_bytes_sent.per_typing_key(session), 1) + " (ncurses)",
            fixed(per_key / ncurses_bytes_sent.per_typing_key(session), 2), "at most 20", verdict(per_key <= 20));
  print_row("CPU time per keystroke: editor, screen model, renderer", fixed(reporter.keystroke_seconds * 1e6, 2) + " us",
            fixed(reporter.render_seconds * 1e6, 2) + " us (renderer alone)", "", "under 5 us",
            verdict(reporter.keystroke_seconds < 5e-6));
  const double append_ratio = large.kavorn_seconds / large.peer_seconds;
  print_row("Append onto an old pair of " + megabytes(settings.history_large) + " each",
            fixed(large.kavorn_seconds * 1e3, 0) + " ms", fixed(large.peer_seconds * 1e3, 0) + " ms (cat + sync -f)",
            fixed(append_ratio, 2), "at most 1.3", verdict(append_ratio <= 1.3));
  print_row("Append onto an old pair of " + megabytes(settings.history_small) + " each",
            fixed(small.kavorn_seconds * 1e3, 0) + " ms", fixed(small.peer_seconds * 1e3, 0) + " ms (cat + sync -f)",
            fixed(small.kavorn_seconds / small.peer_seconds, 2), "", "");
  // The same within a twentieth: the loader and the allocator vary by some pages from run to run.
  const bool same_memory = std::labs(large.max_rss_kb - small.max_rss_kb) * 20 <= std::max(large.max_rss_kb, small.max_rss_kb);
  print_row("Peak memory of Append, " + megabytes(settings.history_large) + " / " +
                megabytes(settings.history_small) + " history",
            std::to_string(large.max_rss_kb) + " KB / " + std::to_string(small.max_rss_kb) + " KB", "", "",
            "the same, under 8 MB", verdict(same_memory && large.max_rss_kb < 8 * 1024));
  const double startup_ratio = startup.prompt_seconds / startup.help_seconds;
  print_row("Start-up to the subject prompt", fixed(startup.prompt_seconds * 1e3, 2) + " ms",
            fixed(startup.help_seconds * 1e3, 2) + " ms (kavorn /H)", fixed(startup_ratio, 2), "at most 1.2",
            verdict(startup_ratio <= 1.2));
  return 0;
}
