// The calibration history: what Finish adds to a save (opening and checking the history, keeping
// the replaced file and recording the run, the commit synced to the disk) into histories of
// 1,000, 10,000 and 100,000 records, the check alone, and systemcal-history listing a lab's
// years of records as JSON.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "calib/cal_file.h"
#include "calib/ranges.h"
#include "history/history.h"
#include "history/location.h"
#include "history/record_run.h"
#include "tools/history/history_cli.h"

#include "history_runs.h"

namespace {

namespace fs = std::filesystem;
using bench::MemoryFolder;
using bench::Run;
using bench::Scratch;
using bench::Table;

// The median and the 99th percentile of single runs, in the time the benchmark reports (wall
// time where the benchmark uses it).
void PerRunStatistics(benchmark::internal::Benchmark* b) {
  b->Iterations(1)
      ->Repetitions(200)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("p99",
                          [](const std::vector<double>& v) {
                            std::vector<double> sorted = v;
                            std::sort(sorted.begin(), sorted.end());
                            return sorted[(sorted.size() * 99 - 1) / 100];
                          })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

void Fill(const std::string& path, int records);

// A history of `records` runs on the disk of the current folder (a build tree: a local disk),
// filled once on a memory file system and copied here, so that its last change is not ours and
// the first recording checks it whole, as after a copy or a restore.
const std::string& HistoryOnDisk(int records) {
  static const Scratch memory(MemoryFolder());
  static const Scratch disk(fs::current_path());
  static std::map<int, std::string> made;
  std::string& path = made[records];
  if (path.empty()) {
    const std::string filled = memory.File(("filled-" + std::to_string(records)).c_str());
    Fill(filled, records);
    path = disk.File(("history-" + std::to_string(records) + ".sqlite3").c_str());
    fs::copy_file(filled, path);
  }
  return path;
}

// Finish's share, on the disk of the current folder, in wall time: open the history (its check
// included), keep the file the write replaced, record the run with its table, commit with the
// folder synced, into a history of state.range(0) records. A new table each time, as a new
// calibration brings. The replaced file is the previous run's table, already kept (a board
// calibrated again in place), or a calibration file new to the history every time
// (`newReplaced`).
void RecordOneRun(benchmark::State& state, bool newReplaced) {
  if (!Scratch(fs::current_path()).Made()) return state.SkipWithError("cannot write here");
  const std::string path = HistoryOnDisk(static_cast<int>(state.range(0)));
  static int k = 0;
  static std::string previous = Table(100, 0.9961);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string table = Table(100 + ++k * 0.01, 0.9961);
    // A calibration file that no run of this history wrote: another station's, say.
    const std::string replaced = newReplaced ? Table(-50 - k * 0.01, 1.002) : previous;
    history::Record r = Run(k);
    state.ResumeTiming();
    history::RecordRun(path, r, table, history::ReplacedFile{replaced});
    previous = table;
  }
}
void BM_RecordOneRunKeptReplaced(benchmark::State& state) {
  RecordOneRun(state, false);
}
void BM_RecordOneRunNewReplaced(benchmark::State& state) {
  RecordOneRun(state, true);
}
BENCHMARK(BM_RecordOneRunKeptReplaced)
    ->Apply(PerRunStatistics)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000);
BENCHMARK(BM_RecordOneRunNewReplaced)->Apply(PerRunStatistics)->Arg(1000)->Arg(100000);

// 10,000 records, filled on a memory file system where there is one (its commits need not wait
// for a disk), and read from there.
void Fill(const std::string& path, int records) {
  history::Recorder h = history::OpenForRecording(path);
  std::string previous = Table(0, 1);
  for (int k = 0; k < records; ++k) {
    history::Record r = Run(k);
    // A table of its own every tenth run, as repeated runs of one calibration share theirs.
    const std::string table = k % 10 == 0 ? Table(k * 0.01, 0.9961) : previous;
    if (k % 3 == 0)
      r.replaced = history::Replaced{h.Keep(previous), static_cast<std::int64_t>(previous.size())};
    h.Add(r, table);
    previous = table;
  }
}

// The check that opening for recording runs, over 1,000 and 10,000 records, the file in the page
// cache as it is after a Finish: wall time.
void BM_QuickCheck(benchmark::State& state) {
  const Scratch dir(MemoryFolder());
  if (!dir.Made()) return state.SkipWithError("cannot make a scratch folder");
  const std::string path = dir.File("history.sqlite3");
  Fill(path, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(history::OpenForRecording(path).Path());
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
}
BENCHMARK(BM_QuickCheck)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The database's share of list: reading the records.
void BM_ListRecords10000(benchmark::State& state) {
  const Scratch dir(MemoryFolder());
  if (!dir.Made()) return state.SkipWithError("cannot make a scratch folder");
  const std::string path = dir.File("history.sqlite3");
  Fill(path, 10000);
  const std::optional<history::Reader> h = history::OpenForReading(path);
  for (auto _ : state) benchmark::DoNotOptimize(h->List().size());
}
BENCHMARK(BM_ListRecords10000)->Unit(benchmark::kMillisecond);

// The printing's share: the JSON of 10,000 records read once.
void BM_RecordsJson10000(benchmark::State& state) {
  const Scratch dir(MemoryFolder());
  if (!dir.Made()) return state.SkipWithError("cannot make a scratch folder");
  const std::string path = dir.File("history.sqlite3");
  Fill(path, 10000);
  const std::vector<history::Record> records = history::OpenForReading(path)->List();
  for (auto _ : state) benchmark::DoNotOptimize(history_cli::RecordsJson(path, records).size());
}
BENCHMARK(BM_RecordsJson10000)->Unit(benchmark::kMillisecond);

// systemcal-history list --json, from opening the history to the text printed.
void BM_ListJson10000(benchmark::State& state) {
  const Scratch dir(MemoryFolder());
  if (!dir.Made()) return state.SkipWithError("cannot make a scratch folder");
  const std::string path = dir.File("history.sqlite3");
  Fill(path, 10000);
  ::setenv(history::kHistoryVariable, path.c_str(), 1);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const history_cli::Output out = history_cli::Run({"list", "--json"});
    if (out.status != 0) return state.SkipWithError(out.err.c_str());
    bytes = out.out.size();
    benchmark::DoNotOptimize(out.out.data());
  }
  ::unsetenv(history::kHistoryVariable);
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListJson10000)->Unit(benchmark::kMillisecond);

// systemcal-history due over 10,000 records, from opening the history to the text printed.
void BM_Due10000(benchmark::State& state) {
  const Scratch dir(MemoryFolder());
  if (!dir.Made()) return state.SkipWithError("cannot make a scratch folder");
  const std::string path = dir.File("history.sqlite3");
  Fill(path, 10000);
  ::setenv(history::kHistoryVariable, path.c_str(), 1);
  for (auto _ : state) {
    const history_cli::Output out = history_cli::Run({"due", "--json"});
    if (out.status == 2) return state.SkipWithError(out.err.c_str());
    benchmark::DoNotOptimize(out.out.data());
  }
  ::unsetenv(history::kHistoryVariable);
}
BENCHMARK(BM_Due10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
