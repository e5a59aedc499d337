// systemcal-inspect's work on one calibration file: reading, hashing and analysing it, and
// drawing the picture of one and of two files.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "calib/cal_file.h"
#include "tools/inspect/inspect.h"

namespace {

// A file as the wizard writes it, measured on a board with errors of about 0.4 % and -120
// counts in +-10 V.
std::string MeasuredFile(const QTemporaryDir& dir, const char* name, double offset) {
  const std::string path = dir.filePath(name).toStdString();
  calib::WriteCalFile(path, {offset, 0.99601});
  return path;
}

void BM_InspectFile(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string path = MeasuredFile(dir, "cal.bin", 120.48);
  for (auto _ : state) {
    inspect::FileReport r = inspect::InspectFile(path);
    benchmark::DoNotOptimize(r.analysis.fit);
    if (r.error) state.SkipWithError(r.error->c_str());
  }
}
BENCHMARK(BM_InspectFile)->Unit(benchmark::kMillisecond);

// The picture at its default size, of state.range(0) files.
void BM_PlotCorrections(benchmark::State& state) {
  QTemporaryDir dir;
  std::vector<inspect::FileReport> reports;
  reports.push_back(inspect::InspectFile(MeasuredFile(dir, "a.bin", 120.48)));
  if (state.range(0) == 2)
    reports.push_back(inspect::InspectFile(MeasuredFile(dir, "b.bin", 96.0)));
  for (auto _ : state) {
    const QImage image = inspect::PlotCorrections(reports, QSize(1200, 720));
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_PlotCorrections)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
