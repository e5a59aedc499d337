// systemcal-history report: the printed record of one run of a history of a thousand, from the
// open of the history to the PDF synced on the disk, in wall time; and the drawing alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "calib/cal_file.h"
#include "history/history.h"
#include "history/location.h"
#include "tools/history/history_cli.h"
#include "tools/report/record_report.h"

#include "history_runs.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 1000;

// A history of a thousand records in a scratch folder, the one SYSTEMCAL_HISTORY names while it
// lives.
class ScratchHistory {
 public:
  ScratchHistory() : scratch_(fs::temp_directory_path()) {
    if (!scratch_.Made()) return;
    history::Recorder h = history::OpenForRecording(History());
    h.SetReference("calibrator, serial 123, certificate 456, due 2027-05-01");
    for (int k = 0; k < kRecords; ++k) {
      history::Record r = bench::Run(k);
      h.Add(r, bench::Table(r.calOffset, r.calGain));
    }
    h.AddNote(kRecords, "checked against the lab's reference", "grace", "2026-12-18T08:00:00Z");
    ::setenv(history::kHistoryVariable, History().c_str(), 1);
  }
  ~ScratchHistory() { ::unsetenv(history::kHistoryVariable); }
  bool Made() const { return scratch_.Made(); }
  std::string History() const { return scratch_.File("history.sqlite3"); }
  std::string File(const char* name) const { return scratch_.File(name); }

 private:
  bench::Scratch scratch_;
};

// What `systemcal-history report ID --pdf FILE --force` does once its process has started:
// the history opened and checked, the record and its table read, the record drawn, the PDF
// written and synced.
void BM_ReportCommand(benchmark::State& state) {
  // Made once: the benchmark runs this function more than once.
  static const ScratchHistory scratch;
  if (!scratch.Made()) return state.SkipWithError("no scratch folder");
  const std::string pdf = scratch.File("record.pdf");
  const std::vector<std::string> args = {"report", std::to_string(kRecords), "--pdf", pdf,
                                         "--force"};
  for (auto _ : state) {
    const history_cli::Output o = history_cli::Run(args);
    if (o.status != 0) return state.SkipWithError(o.err.c_str());
  }
}
BENCHMARK(BM_ReportCommand)->UseRealTime()->Unit(benchmark::kMillisecond);

// The drawing alone: the contents laid out, the curve drawn, the PDF made in memory.
void BM_PrintRecord(benchmark::State& state) {
  history::Record r = bench::Run(0);
  r.id = 1;
  r.reference = "calibrator, serial 123, certificate 456, due 2027-05-01";
  const std::optional<std::string> table = bench::Table(r.calOffset, r.calGain);
  for (auto _ : state) {
    const record_report::PrintedRecord printed =
        record_report::PrintRecord(r, table, record_report::Paper::A4, std::time(nullptr));
    benchmark::DoNotOptimize(printed.pdf.data());
  }
}
BENCHMARK(BM_PrintRecord)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  char platform[] = "-platform", offscreen[] = "offscreen";
  char* qtArgv[] = {argv[0], platform, offscreen, nullptr};
  int qtArgc = 3;
  QGuiApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
