/*
 * Answers a person's questions about a correction table by passing over every entry: one pass for
 * identity and monotonicity, three for the line fit over the unclipped entries, and one scan for
 * each clipped value. CompareTables walks two tables side by side and shares nothing with the
 * analysis.
 */
#include "calib/table_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace calib {

namespace {

constexpr std::uint16_t kLowest = 0;
constexpr std::uint16_t kHighest = 65535;

bool Clipped(std::uint16_t entry) {
  return entry == kLowest || entry == kHighest;
}

// Runs of raw counts whose entry equals `value`.
std::vector<RawStretch> StretchesOf(const CalTable& table, std::uint16_t value) {
  // Consecutive raw counts extend the last run, and any other count starts a new one: entries of 0
  // at raw 0, 1, 2 and 5 give {0, 2} and {5, 5}.
  std::vector<RawStretch> stretches;
  for (std::uint32_t i = 0; i < kCalTableSize; ++i) {
    if (table[i] != value) continue;
    if (!stretches.empty() && stretches.back().last + 1 == i) {
      stretches.back().last = i;
    } else {
      stretches.push_back({i, i});
    }
  }
  return stretches;
}

// Both ends of each run count, so {0, 2} and {5, 5} give 3 + 1 = 4.
std::uint32_t Entries(const std::vector<RawStretch>& stretches) {
  std::uint32_t n = 0;
  for (const RawStretch& s : stretches) n += s.last - s.first + 1;
  return n;
}

// Least squares over the unclipped entries, about their means so that the sums of squares of
// raw counts up to 65535 keep their precision.
std::optional<LineFit> FitLine(const CalTable& table) {
  long double n = 0, sumX = 0, sumY = 0;
  for (std::uint32_t i = 0; i < kCalTableSize; ++i) {
    if (Clipped(table[i])) continue;
    n += 1;
    sumX += i;
    sumY += table[i];
  }
  // Fewer than two unclipped entries leave no line to fit.
  if (n < 2) return std::nullopt;
  const long double meanX = sumX / n;
  const long double meanY = sumY / n;
  long double sxx = 0, sxy = 0;
  for (std::uint32_t i = 0; i < kCalTableSize; ++i) {
    if (Clipped(table[i])) continue;
    const long double dx = i - meanX;
    sxx += dx * dx;
    sxy += dx * (table[i] - meanY);
  }
  if (sxx == 0) return std::nullopt;
  const long double gain = sxy / sxx;
  const long double offset = meanY - gain * meanX;
  // The deviation is taken over the same unclipped entries the line was fitted to, so the clipped
  // ends do not inflate it.
  long double maxDeviation = 0;
  for (std::uint32_t i = 0; i < kCalTableSize; ++i) {
    if (Clipped(table[i])) continue;
    maxDeviation = std::max(maxDeviation, std::fabs(table[i] - (i * gain + offset)));
  }
  return LineFit{static_cast<double>(gain), static_cast<double>(offset),
                 static_cast<double>(maxDeviation)};
}

}  // namespace

TableAnalysis AnalyseTable(const CalTable& table) {
  TableAnalysis a;
  a.identity = true;
  a.monotonic = true;
  for (std::uint32_t i = 0; i < kCalTableSize; ++i) {
    if (table[i] != i) a.identity = false;
    if (i > 0 && table[i] < table[i - 1]) a.monotonic = false;
  }
  a.fit = FitLine(table);
  a.lowStretches = StretchesOf(table, kLowest);
  a.highStretches = StretchesOf(table, kHighest);
  a.clippedLow = Entries(a.lowStretches);
  a.clippedHigh = Entries(a.highStretches);
  return a;
}

TableDifference CompareTables(const CalTable& first, const CalTable& second) {
  TableDifference d;
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < kCalTableSize; ++i) {
    // Subtracting as int keeps the sign: 10 minus 12 gives -2 rather than wrapping as unsigned
    // arithmetic would.
    const int difference = int{second[i]} - int{first[i]};
    const auto magnitude = static_cast<std::uint32_t>(std::abs(difference));
    total += magnitude;
    // Only a strictly larger magnitude replaces the maximum, so atRaw keeps the first raw count
    // where it occurs.
    if (magnitude > d.max) {
      d.max = magnitude;
      d.signedMax = difference;
      d.atRaw = i;
    }
  }
  d.mean = static_cast<double>(total) / kCalTableSize;
  return d;
}

}  // namespace calib
