#pragma once
// A fresh simulated bench, a scratch working directory, a calibration history of its own (never
// the user's), recorded beeps, error, warning and question boxes (answered No unless a test says
// otherwise), and the modal dialogs a test expects to meet, for every GUI test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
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
#include "ui/find_control.h"
#include "ui/framework.h"

namespace ui::testing {

// An error, warning or question box the wizard would have shown.
struct ErrorBoxShown {
  QString title;
  QString text;
};

// Acts on the first modal dialog of the wanted kind, from inside that dialog's own event loop.
// It owns its polling timer, so nothing is left to fire into a later test, and it records
// whether the dialog was met at all.
class ModalHandler {
 public:
  ModalHandler(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> act)
      : matches_(std::move(matches)), act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }
  bool Met() const { return met_; }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !matches_(modal)) return;
    timer_.stop();  // before acting: the action may open a dialog of its own
    met_ = true;
    act_(modal);
  }

  std::function<bool(QWidget*)> matches_;
  std::function<void(QWidget*)> act_;
  QTimer timer_;
  bool met_ = false;
};

// The wizard with Finish writing through `writer`, whose disk may fail part of the way.
class WizardWithDisk : public TMainForm {
 public:
  explicit WizardWithDisk(calib::detail::FileWriter writer) : TMainForm(std::move(writer)) {}
};

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    previousDirectory_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(scratch_.path()));
    // Beside the scratch folder, so that a test's listing of it sees only the wizard's files.
    ASSERT_TRUE(historyFolder_.isValid());
    qputenv("SYSTEMCAL_HISTORY", HistoryPath().toLocal8Bit());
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
    SetWarningBoxHookForTesting([this](const QString& title, const QString& text) {
      warningBoxes.push_back({title, text});
    });
    SetQuestionBoxHookForTesting([this](const QString& title, const QString& text) {
      questionBoxes.push_back({title, text});
      return answerYes;
    });
  }

  void TearDown() override {
    for (const auto& handler : modalHandlers_)
      EXPECT_TRUE(handler->Met()) << "a modal dialog the test waited for never opened";
    modalHandlers_.clear();
    form.reset();
    SetBeepHookForTesting(nullptr);
    SetErrorBoxHookForTesting(nullptr);
    SetWarningBoxHookForTesting(nullptr);
    SetQuestionBoxHookForTesting(nullptr);
    qunsetenv("SYSTEMCAL_HISTORY");
    QDir::setCurrent(previousDirectory_);
  }

  // Applies the bench as changed by the test and builds the wizard on it, without starting it.
  TMainForm& Create(calib::detail::FileWriter writer = calib::detail::SystemFileWriter()) {
    korvex_sim::SetBench(bench);
    form = std::make_unique<WizardWithDisk>(std::move(writer));
    return *form;
  }

  // Builds the wizard, runs its creation sequence and shows it, as the program's entry does.
  TMainForm& Open(calib::detail::FileWriter writer = calib::detail::SystemFileWriter()) {
    Create(std::move(writer));
    form->FormCreate();
    form->show();
    return *form;
  }

  // Runs `action` on the modal dialog of kind `Dialog` that opens next; TearDown checks that
  // it did open.
  template <typename Dialog>
  ModalHandler& WhenModal(std::function<void(Dialog&)> action) {
    modalHandlers_.push_back(std::make_unique<ModalHandler>(
        [](QWidget* w) { return dynamic_cast<Dialog*>(w) != nullptr; },
        [action](QWidget* w) { action(*dynamic_cast<Dialog*>(w)); }));
    return *modalHandlers_.back();
  }

  // The main window's controls, by the names its layout gives them.
  template <typename Control = QWidget>
  Control* C(const char* name) const {
    return FindControl<Control>(*form, name);
  }
  QPushButton* Button(const char* name) const { return C<QPushButton>(name); }
  QLineEdit* Edit(const char* name) const { return C<QLineEdit>(name); }
  QPlainTextEdit* Memo(const char* name) const { return C<QPlainTextEdit>(name); }
  QListWidget* RangeList() const { return C<QListWidget>("RangeList"); }
  QRadioButton* Radio(const char* name) const { return C<QRadioButton>(name); }

  const calib::Coefficients& Coefficients() const { return form->Calibration().coefficients; }

  QString Scratch(const QString& name) const { return scratch_.filePath(name); }
  QString HistoryPath() const { return historyFolder_.filePath("history.sqlite3"); }

  static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

  // Clicks a row of a list as the user does.
  static void ClickRow(QListWidget* list, int row,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QRect item = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, item.center());
  }

  static void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
  }

  korvex_sim::BenchConfig bench;
  std::unique_ptr<TMainForm> form;
  int beeps = 0;
  std::vector<ErrorBoxShown> errorBoxes;
  std::vector<ErrorBoxShown> warningBoxes;
  std::vector<ErrorBoxShown> questionBoxes;
  bool answerYes = false;  ///< what the question box is answered

 private:
  std::vector<std::unique_ptr<ModalHandler>> modalHandlers_;
  QTemporaryDir scratch_;
  QTemporaryDir historyFolder_;
  QString previousDirectory_;
};

// The page flow driven with the window's own buttons.
class WizardFlowTest : public WizardTest {
 protected:
  void Next() { Click(Button("NextButton")); }
  void Prev() { Click(Button("PrevButton")); }
  void GoTo(Page page) {
    while (form->CurrentPage() < page) Next();
  }
  // Applies `volts` on the bench and lets one tick of the live reading show it.
  void Apply(double volts) {
    korvex_sim::SetInputVolts(volts);
    form->AcqTimeTimer();
  }
};

}  // namespace ui::testing
