// The calibration history: what Finish adds to a save (opening the history, keeping the
// replaced file and recording the run, each commit synced to the disk), and systemcal-history
// listing a lab's years of records as JSON.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "calib/cal_file.h"
#include "history/history.h"
#include "history/location.h"
#include "tools/history_cli.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder in `parent`, removed at the end.
class Scratch {
 public:
  explicit Scratch(const fs::path& parent) {
    std::string pattern = (parent / "history-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  bool Made() const { return !path_.empty(); }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

std::string Table(double offset, double gain) {
  auto table = std::make_unique<calib::CalTable>();
  calib::FormCalTable({offset, gain}, *table);
  return calib::EncodeCalTable(*table);
}

history::Record Run(int k) {
  history::Record r;
  r.time = "2026-12-16T17:20:05Z";
  r.version = "1.0.0";
  r.boardIndex = k % 8;
  r.productId = 0x8040;
  r.boardName = "TR-340";
  r.rangeIndex = 1;
  r.rangeCaption = "\u00B110 Volts";
  r.offsetExpected = "-9.50";
  r.offsetObserved = "-9.53461";
  r.gainExpected = "9.50";
  r.gainObserved = "9.57593";
  r.calOffset = 113.410048 + k;
  r.calGain = 0.9961143873597076;
  r.file = "/home/lab/calibrations/2026-12-16 17-" + std::to_string(k % 60) + ".bin";
  return r;
}

// Finish's share, on the disk of the current folder (a build tree: a local disk): open, keep
// the file about to be replaced, record the run with its table. A new table each time, as a
// new calibration brings.
void BM_RecordOneRunSynced(benchmark::State& state) {
  const Scratch dir(fs::current_path());
  if (!dir.Made()) return state.SkipWithError("cannot make a scratch folder here");
  const std::string path = dir.File("history.sqlite3");
  history::History::OpenForRecording(path);
  std::string previous = Table(100, 0.9961);
  int k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string table = Table(100 + ++k * 0.01, 0.9961);
    state.ResumeTiming();
    history::History h = history::History::OpenForRecording(path);
    history::Record r = Run(k);
    r.replaced = history::Replaced{h.Keep(previous), static_cast<std::int64_t>(previous.size())};
    h.Add(r, table);
    previous = table;
  }
}
BENCHMARK(BM_RecordOneRunSynced)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 10,000 records, filled on a memory file system where there is one (its commits need not wait
// for a disk), and read from there.
void FillTenThousand(const std::string& path) {
  history::History h = history::History::OpenForRecording(path);
  std::string previous = Table(0, 1);
  for (int k = 0; k < 10000; ++k) {
    history::Record r = Run(k);
    // A table of its own every tenth run, as repeated runs of one calibration share theirs.
    const std::string table = k % 10 == 0 ? Table(k * 0.01, 0.9961) : previous;
    if (k % 3 == 0)
      r.replaced = history::Replaced{h.Keep(previous), static_cast<std::int64_t>(previous.size())};
    h.Add(r, table);
    previous = table;
  }
}

fs::path MemoryFolder() {
  return fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::current_path();
}

// The database's share of list: reading the records.
void BM_ListRecords10000(benchmark::State& state) {
  const Scratch dir(MemoryFolder());
  if (!dir.Made()) return state.SkipWithError("cannot make a scratch folder");
  const std::string path = dir.File("history.sqlite3");
  FillTenThousand(path);
  const std::optional<history::History> h = history::History::OpenForReading(path);
  for (auto _ : state) benchmark::DoNotOptimize(h->List().size());
}
BENCHMARK(BM_ListRecords10000)->Unit(benchmark::kMillisecond);

// The printing's share: the JSON of 10,000 records read once.
void BM_RecordsJson10000(benchmark::State& state) {
  const Scratch dir(MemoryFolder());
  if (!dir.Made()) return state.SkipWithError("cannot make a scratch folder");
  const std::string path = dir.File("history.sqlite3");
  FillTenThousand(path);
  const std::vector<history::Record> records = history::History::OpenForReading(path)->List();
  for (auto _ : state) benchmark::DoNotOptimize(history_cli::RecordsJson(path, records).size());
}
BENCHMARK(BM_RecordsJson10000)->Unit(benchmark::kMillisecond);

// systemcal-history list --json, from opening the history to the text printed.
void BM_ListJson10000(benchmark::State& state) {
  const Scratch dir(MemoryFolder());
  if (!dir.Made()) return state.SkipWithError("cannot make a scratch folder");
  const std::string path = dir.File("history.sqlite3");
  FillTenThousand(path);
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

}  // namespace

BENCHMARK_MAIN();
