// Costs of the wizard's two recurring jobs: painting the visible lines of the table view, and
// one tick of the live reading, on the simulated board.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

#include "simulator/control.h"
#include "ui/UnitSystemCal.h"
#include "ui/find_control.h"
#include "ui/framework.h"
#include "ui/table_view.h"
#include "wizard/table_lines.h"

namespace {

// One paint of what the Confirm page's box shows (201 x 161 pixels: about ten lines) at the
// top, the middle and the bottom of the table.
void BM_PaintVisibleLines(benchmark::State& state) {
  const calib::Coefficients c{-152.37, 1.00812};
  ui::CalPaintBox box([&] { return c; }, nullptr);
  box.resize(181, wizard::kTableHeight);
  constexpr int kViewHeight = 161;
  QImage image(181, kViewHeight, QImage::Format_ARGB32_Premultiplied);
  const int top = static_cast<int>(state.range(0)) * (wizard::kTableHeight - kViewHeight) / 2;
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(0, -top);
    box.CalPaintPaint(painter, top, top + kViewHeight);
  }
}
BENCHMARK(BM_PaintVisibleLines)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A tick on the Offset page (raw) and on the Confirm page (fully corrected), the wizard brought
// there with its own Next button; its timer is stopped so that only the measured ticks run.
void BM_LiveReadingTick(benchmark::State& state) {
  korvex_sim::SetBench(korvex_sim::DefaultBench());
  ui::TMainForm form;
  form.FormCreate();
  const ui::Page page = state.range(0) == 0 ? ui::Page::Offset : ui::Page::Confirm;
  while (form.CurrentPage() != page) form.NextButtonClick();
  ui::FindControl<QTimer>(form, "AcqTime")->stop();
  for (auto _ : state) form.AcqTimeTimer();
}
BENCHMARK(BM_LiveReadingTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ui::Application app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
