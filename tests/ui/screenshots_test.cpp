// Writes a PNG of every page of the main window and of the device dialog, so that the look can
// be checked by eye against the layout: <build>/tests/ui/screenshots, or SYSTEMCAL_SCREENSHOTS.
#include <QDir>
#include <QTabWidget>

#include "ui/DetectUnit.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

QString ScreenshotDirectory() {
  const QString chosen = qEnvironmentVariable("SYSTEMCAL_SCREENSHOTS");
  return chosen.isEmpty() ? QStringLiteral(QT_TESTCASE_BUILDDIR "/screenshots") : chosen;
}

using Screenshots = WizardTest;

TEST_F(Screenshots, EveryPageAndTheDialog) {
  const QDir out(ScreenshotDirectory());
  ASSERT_TRUE(out.mkpath("."));
  TMainForm& f = Open();
  const char* names[] = {"1-overview", "2-range", "3-offset", "4-gain", "5-confirm", "6-save"};
  for (int page = 0; page < kPageCount; ++page) {
    f.MainPages->setCurrentIndex(page);
    const QString file = out.filePath(QString("%1.png").arg(names[page]));
    ASSERT_TRUE(f.grab().save(file)) << file.toStdString();
  }
  korvex_sim::SetBench(bench);
  TDetectForm dialog;
  dialog.show();
  const QString file = out.filePath("7-device-selection.png");
  ASSERT_TRUE(dialog.grab().save(file)) << file.toStdString();
}

}  // namespace
}  // namespace ui::testing
