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
#include "tools/history_cli.h"
#include "tools/record_report.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 1000;

std::string Table(double offset, double gain) {
  auto table = std::make_unique<calib::CalTable>();
  calib::FormCalTable({offset, gain}, *table);
  return calib::EncodeCalTable(*table);
}

// A run as the wizard records it on a board with errors of about 0.4 % and -120 counts.
history::Record Run(int k) {
  history::Record r;
  r.time = "2026-12-16T17:20:05Z";
  r.version = "1.0.0";
  r.stationName = "lab-pc-7";
  r.operatorLogin = "ada";
  r.operatorName = "Ada Lovelace";
  r.boardIndex = k % 8;
  r.productId = 0x8040;
  r.boardName = "TR-340";
  r.rangeIndex = 1;
  r.rangeCaption = "\u00B110 Volts";
  r.offsetExpected = "-9.50";
  r.offsetObserved = "-9.53461";
  r.offsetCount = 1525;
  r.gainExpected = "9.50";
  r.gainObserved = "9.57593";
  r.gainCount = 64149;
  r.calOffset = 113.410048 + k % 7;
  r.calGain = 0.9961143873597076;
  r.file = "/home/lab/calibrations/board-" + std::to_string(k % 8) + ".bin";
  return r;
}

class ScratchHistory {
 public:
  ScratchHistory() {
    std::string pattern = (fs::temp_directory_path() / "report-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    history::Recorder h = history::OpenForRecording(History());
    h.SetReference("calibrator, serial 123, certificate 456, due 2027-05-01");
    for (int k = 0; k < kRecords; ++k) {
      history::Record r = Run(k);
      h.Add(r, Table(r.calOffset, r.calGain));
    }
    h.AddNote(kRecords, "checked against the lab's reference", "grace", "2026-12-18T08:00:00Z");
    ::setenv(history::kHistoryVariable, History().c_str(), 1);
  }
  ~ScratchHistory() {
    ::unsetenv(history::kHistoryVariable);
    std::error_code error;
    if (!folder_.empty()) fs::remove_all(folder_, error);
  }
  bool Made() const { return !folder_.empty(); }
  std::string History() const { return (folder_ / "history.sqlite3").string(); }
  std::string File(const char* name) const { return (folder_ / name).string(); }

 private:
  fs::path folder_;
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
  history::Record r = Run(0);
  r.id = 1;
  const std::optional<std::string> table = Table(r.calOffset, r.calGain);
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
