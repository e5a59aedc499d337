// Costs of the calibration core: forming the table, parsing a reading text, the reading display.
#include <benchmark/benchmark.h>

#include "calib/coefficients.h"
#include "calib/number_text.h"

namespace {

void BM_FormCalTable(benchmark::State& state) {
  calib::CalTable table{};
  const calib::Coefficients c{-152.37, 1.00812};
  for (auto _ : state) {
    calib::FormCalTable(c, table);
    // DoNotOptimize on the table's data, followed by ClobberMemory, makes the table's writes count
    // as observed, so the repeated FormCalTable into the same table cannot be dropped.
    benchmark::DoNotOptimize(table.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormCalTable)->Unit(benchmark::kMicrosecond);

void BM_ParseNumber(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(calib::ParseNumber("  -9.49951 "));
}
BENCHMARK(BM_ParseNumber);

void BM_FormatFixed5(benchmark::State& state) {
  long double v = -9.4995117187L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(calib::FormatFixed(v, 5));
    // The value moves by 1e-7 each iteration, so every call formats a new number instead of one
    // result that could be reused.
    v += 1e-7L;
  }
}
BENCHMARK(BM_FormatFixed5);

}  // namespace
