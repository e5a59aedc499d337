// Writes a PNG of every page of the main window and of the device dialog, so that the look can
// be checked by eye against the layout: <build>/tests/ui/screenshots, or SYSTEMCAL_SCREENSHOTS.
// Each window is grabbed once it is shown and its layout has settled.
#include <QAbstractScrollArea>
#include <QDir>
#include <QScrollBar>
#include <QTabWidget>

#include "ui/DetectUnit.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

QString ScreenshotDirectory() {
  const QString chosen = qEnvironmentVariable("SYSTEMCAL_SCREENSHOTS");
  return chosen.isEmpty() ? QStringLiteral(QT_TESTCASE_BUILDDIR "/screenshots") : chosen;
}

// Shown, exposed, and every pending layout and paint request handled.
void Settle(QWidget& window) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void Save(QWidget& window, const QString& path) {
  const QPixmap shot = window.grab();
  EXPECT_EQ(shot.deviceIndependentSize().toSize(), window.size()) << path.toStdString();
  ASSERT_TRUE(shot.save(path)) << path.toStdString();
}

using Screenshots = WizardTest;

TEST_F(Screenshots, EveryPageAndTheDialog) {
  const QDir out(ScreenshotDirectory());
  ASSERT_TRUE(out.mkpath("."));
  TMainForm& f = Open();
  const char* names[] = {"1-overview", "2-range", "3-offset", "4-gain", "5-confirm", "6-save"};
  auto* pages = C<QTabWidget>("MainPages");
  for (int page = 0; page < wizard::kPageCount; ++page) {
    pages->setCurrentIndex(page);
    Settle(f);
    Save(f, out.filePath(QString("%1.png").arg(names[page])));
  }

  korvex_sim::SetBench(bench);
  TDetectForm dialog;
  dialog.FormCreate();
  Settle(dialog);
  auto* memo = FindControl<QAbstractScrollArea>(dialog, "StatusMemo");
  EXPECT_FALSE(memo->horizontalScrollBar()->isVisible()) << "the memo wraps its text";
  EXPECT_TRUE(memo->verticalScrollBar()->isVisible());
  Save(dialog, out.filePath("7-device-selection.png"));
}

}  // namespace
}  // namespace ui::testing
