// Memory over a long session of the wizard on the simulated board: ten simulated minutes of the
// live reading (6,000 ticks of 100 ms) on each of the Offset, Gain and Confirm pages, then
// 1,000 full repaints of the table view at random scroll positions. It prints the heap in use
// (the allocator's own count) and the resident set after a warm-up and after each phase, and
// the growth; it exits with 1 when the heap grew by more than --max-growth-kib over the phases.
// scripts/soak.sh builds and runs it, also under heaptrack or valgrind when installed.

#include <malloc.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "calib/number_text.h"
#include "simulator/control.h"
#include "ui/UnitSystemCal.h"
#include "ui/find_control.h"
#include "ui/framework.h"

namespace {

struct Options {
  int ticks = 6000;     ///< per page
  int repaints = 1000;  ///< of the table view
  int warmUpTicks = 300;
  int warmUpRepaints = 100;
  long long maxGrowthKiB = 64;
};

[[noreturn]] void Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--ticks N] [--repaints N] [--warm-up-ticks N] [--warm-up-repaints N]"
               " [--max-growth-kib N]\n",
               program);
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) Usage(argv[0]);
    char* end = nullptr;
    const long long value = std::strtoll(argv[i + 1], &end, 10);
    if (*end != '\0' || value < 0 || value > 100'000'000) Usage(argv[0]);
    const std::string name = argv[i++];
    if (name == "--ticks") {
      options.ticks = static_cast<int>(value);
    } else if (name == "--repaints") {
      options.repaints = static_cast<int>(value);
    } else if (name == "--warm-up-ticks") {
      options.warmUpTicks = static_cast<int>(value);
    } else if (name == "--warm-up-repaints") {
      options.warmUpRepaints = static_cast<int>(value);
    } else if (name == "--max-growth-kib") {
      options.maxGrowthKiB = value;
    } else {
      Usage(argv[0]);
    }
  }
  return options;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "soak: %s\n", what);
  std::exit(1);
}

// ---- Measuring ----------------------------------------------------------------------------

struct Memory {
  long long heap = 0;  ///< bytes handed out by malloc and not yet freed, all arenas
  long long rss = 0;   ///< resident bytes
};

Memory Measure() {
  const struct mallinfo2 info = ::mallinfo2();
  long long pages = 0;
  long long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return {static_cast<long long>(info.uordblks + info.hblkhd), resident * ::sysconf(_SC_PAGESIZE)};
}

class Report {
 public:
  void Baseline(const char* what) {
    // The header first: the first output allocates stdout's buffer, which is no growth.
    std::printf("%-34s %12s %10s %10s %8s %8s\n", "", "heap (B)", "growth", "RSS (KiB)", "growth",
                "took (s)");
    std::fflush(stdout);
    base_ = last_ = Measure();
    std::printf("%-34s %12lld %10s %10lld\n", what, base_.heap, "", base_.rss / 1024);
    std::fflush(stdout);
  }

  void Phase(const std::string& what, std::chrono::steady_clock::duration took) {
    const Memory now = Measure();
    std::printf("%-34s %12lld %+10lld %10lld %+8lld %8.1f\n", what.c_str(), now.heap,
                now.heap - last_.heap, now.rss / 1024, (now.rss - last_.rss) / 1024,
                std::chrono::duration<double>(took).count());
    std::fflush(stdout);
    last_ = now;
  }

  long long HeapGrowth() const { return last_.heap - base_.heap; }

  void Total() const {
    std::printf("\ngrowth over all phases: heap %+lld B, RSS %+lld KiB\n", HeapGrowth(),
                (last_.rss - base_.rss) / 1024);
  }

 private:
  Memory base_;
  Memory last_;
};

// ---- Driving the wizard -------------------------------------------------------------------

void Next(ui::TMainForm& form, ui::Page expected) {
  form.NextButtonClick();
  QCoreApplication::processEvents();
  if (form.CurrentPage() != expected) Fail("the wizard did not go on to the expected page");
}

// Ticks of the live reading into the field of the page shown, each followed by the events it
// caused (the field's repaint). The wizard's own timer is stopped so that the count is exact.
void Ticks(ui::TMainForm& form, int count) {
  ui::FindControl<QTimer>(form, "AcqTime")->stop();
  for (int i = 0; i < count; ++i) {
    form.AcqTimeTimer();
    QCoreApplication::processEvents();
  }
}

void Repaints(ui::TMainForm& form, std::mt19937& random, int count) {
  auto* view = ui::FindControl<QScrollArea>(form, "ScrollBox1");
  QScrollBar* bar = view->verticalScrollBar();
  if (bar->maximum() <= 0) Fail("the table view does not scroll");
  std::uniform_int_distribution<int> position(0, bar->maximum());
  for (int i = 0; i < count; ++i) {
    bar->setValue(position(random));
    view->viewport()->repaint();
    QCoreApplication::processEvents();
  }
}

// From the Offset page through Gain to Confirm, the way a user measures: the applied volts on
// the bench, the expected value typed, the reading running.
template <typename Phase>
void Calibrate(ui::TMainForm& form, int ticks, Phase phase) {
  korvex_sim::SetInputVolts(-9.5);
  ui::FindControl<QLineEdit>(form, "OffsetExpectedEdit")
      ->setText(QString::fromStdString(calib::FormatFixed(-9.5L, 2)));
  Ticks(form, ticks);
  phase("Offset page");
  Next(form, ui::Page::Gain);

  korvex_sim::SetInputVolts(9.5);
  ui::FindControl<QLineEdit>(form, "GainExpectedEdit")
      ->setText(QString::fromStdString(calib::FormatFixed(9.5L, 2)));
  Ticks(form, ticks);
  phase("Gain page");
  Next(form, ui::Page::Confirm);

  Ticks(form, ticks);
  phase("Confirm page");
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ui::Application app(argc, argv);
  const Options options = ParseOptions(argc, argv);
  korvex_sim::SetBench(korvex_sim::DefaultBench());

  ui::TMainForm form;
  form.FormCreate();
  if (form.TerminateRequested()) Fail("the wizard found no board");
  form.show();
  QCoreApplication::processEvents();
  Next(form, ui::Page::Range);
  Next(form, ui::Page::Offset);
  std::mt19937 random(20240611);

  // Warm-up: every path once, so that what is allocated once (fonts, glyphs, the pages' first
  // layout) is not counted as growth; then back to the Offset page.
  Calibrate(form, options.warmUpTicks, [](const char*) {});
  Repaints(form, random, options.warmUpRepaints);
  form.PrevButtonClick();
  form.PrevButtonClick();
  QCoreApplication::processEvents();
  if (form.CurrentPage() != ui::Page::Offset) Fail("the wizard did not go back to the Offset page");

  Report report;
  report.Baseline("after the warm-up");
  const std::string ticks = std::to_string(options.ticks) + " ticks";
  auto started = std::chrono::steady_clock::now();
  Calibrate(form, options.ticks, [&](const char* page) {
    report.Phase(std::string(page) + ", " + ticks, std::chrono::steady_clock::now() - started);
    started = std::chrono::steady_clock::now();
  });
  Repaints(form, random, options.repaints);
  report.Phase("table view, " + std::to_string(options.repaints) + " repaints",
               std::chrono::steady_clock::now() - started);
  report.Total();

  if (report.HeapGrowth() > options.maxGrowthKiB * 1024) {
    std::printf("the heap grew by more than %lld KiB\n", options.maxGrowthKiB);
    return 1;
  }
  std::printf("no growth beyond %lld KiB\n", options.maxGrowthKiB);
  return 0;
}
