#pragma once
// A fresh simulated bench, a scratch working directory and recorded beeps and error boxes for
// every GUI test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calib/number_text.h"
#include "simulator/control.h"
#include "ui/UnitSystemCal.h"
#include "ui/framework.h"

namespace ui::testing {

struct ErrorBoxShown {
  QString title;
  QString text;
};

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    previousDirectory_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(scratch_.path()));
    calib::SetDecimalSeparator('.');
    bench = korvex_sim::DefaultBench();
    for (auto& board : bench.boards) {
      board.gainError = 0;
      board.offsetError = 0;
      board.offsetErrorDiff = 0;
      board.noise = 0;
    }
    korvex_sim::SetBench(bench);
    SetBeepHookForTesting([this] { ++beeps; });
    SetErrorBoxHookForTesting([this](const QString& title, const QString& text) {
      errorBoxes.push_back({title, text});
    });
  }

  void TearDown() override {
    form.reset();
    SetBeepHookForTesting(nullptr);
    SetErrorBoxHookForTesting(nullptr);
    QDir::setCurrent(previousDirectory_);
  }

  // Applies the bench as changed by the test, then opens the wizard on it.
  TMainForm& Open() {
    korvex_sim::SetBench(bench);
    form = std::make_unique<TMainForm>();
    form->show();
    return *form;
  }

  // Runs `action` on the modal dialog that the next step opens.
  template <typename Dialog>
  static void WhenModal(std::function<void(Dialog&)> action) {
    QTimer::singleShot(0, [action] {
      auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr) << "no modal dialog of the expected kind";
      action(*dialog);
    });
  }

  QString Scratch(const QString& name) const { return scratch_.filePath(name); }

  void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

  korvex_sim::BenchConfig bench;
  std::unique_ptr<TMainForm> form;
  int beeps = 0;
  std::vector<ErrorBoxShown> errorBoxes;

 private:
  QTemporaryDir scratch_;
  QString previousDirectory_;
};

}  // namespace ui::testing
