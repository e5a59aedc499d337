// The pages the window builds only when they are first needed: nothing but the Overview before
// the window appears, then each page as it is first shown, whichever way, with what the
// creation sequence and the user gave it, and in its place however the window was sized.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "ui/wizard_texts.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

const char* const kSheets[wizard::kPageCount] = {"OverviewSheet", "RangeSheet",   "OffsetSheet",
                                                 "GainSheet",     "ConfirmSheet", "SaveSheet"};

class PagesOnDemand : public WizardFlowTest {
 protected:
  // Whether a page holds its controls, looked at directly: asking by name would build it.
  bool Built(Page page) const {
    const auto* sheet = C(kSheets[static_cast<int>(page)]);
    return !sheet->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty();
  }
  std::vector<Page> BuiltPages() const {
    std::vector<Page> built;
    for (int page = 0; page < wizard::kPageCount; ++page)
      if (Built(static_cast<Page>(page))) built.push_back(static_cast<Page>(page));
    return built;
  }
};

TEST_F(PagesOnDemand, OnlyTheOverviewIsBuiltWhenTheWindowAppears) {
  const QFont applicationFont = QApplication::font();
  Open();
  EXPECT_EQ(BuiltPages(), std::vector<Page>{Page::Overview});
  EXPECT_EQ(QApplication::font(), applicationFont) << "the dialogs keep the application's font";
  EXPECT_EQ(Memo("OverviewInstructionsMemo")->font().family(), form->font().family());
}

TEST_F(PagesOnDemand, EachPageIsBuiltWhenFirstShownWhicheverWayItIsChosen) {
  Open();
  Next();
  EXPECT_EQ(BuiltPages(), (std::vector<Page>{Page::Overview, Page::Range})) << "Next";
  // The page control's own navigation: a click on a tiny tab.
  C<QTabWidget>("MainPages")->setCurrentIndex(static_cast<int>(Page::Save));
  EXPECT_EQ(form->CurrentPage(), Page::Save);
  EXPECT_EQ(BuiltPages(), (std::vector<Page>{Page::Overview, Page::Range, Page::Save}));
  for (QWidget* control : C("SaveSheet")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EXPECT_TRUE(control->isVisible()) << control->objectName().toStdString();
  // Nothing measured yet: entering Confirm sends the user back to Gain, and Gain back to
  // Offset. Only the page the user lands on is shown, so only it is built.
  Prev();
  EXPECT_EQ(form->CurrentPage(), Page::Offset);
  EXPECT_EQ(BuiltPages(),
            (std::vector<Page>{Page::Overview, Page::Range, Page::Offset, Page::Save}));
}

// The pages the creation sequence filled before they were built, once built by the user.
TEST_F(PagesOnDemand, APageBuiltLaterShowsWhatTheCreationSequenceGaveIt) {
  Open();
  const QString offsetText = QString::fromStdString(form->Calibration().OffsetInstructionsText());
  const QString gainText = QString::fromStdString(form->Calibration().GainInstructionsText());
  Next();
  ASSERT_EQ(RangeList()->selectedItems().size(), 1);
  EXPECT_EQ(RangeList()->currentRow(), 1);
  EXPECT_TRUE(Radio("SERadio")->isChecked());
  EXPECT_EQ(Memo("RangeInstructionsMemo")->toPlainText(), texts::kRange);
  Next();
  EXPECT_EQ(C<QLabel>("OffsetInstructionsLabel")->text(), offsetText);
  EXPECT_EQ(Memo("OffsetInstructionsMemo")->toPlainText(), texts::kMeasurePoint);
  EXPECT_FALSE(Built(Page::Gain));
  EXPECT_EQ(C<QLabel>("GainInstructionsLabel")->text(), gainText);
  EXPECT_EQ(Memo("GainInstructionsMemo")->toPlainText(), texts::kMeasurePoint);
  EXPECT_TRUE(Edit("CalFileEdit")->text().endsWith(".bin"));
}

// A range chosen by the user reaches the measurement pages whether they are built yet or not.
TEST_F(PagesOnDemand, TheUsersRangeReachesPagesNotBuiltYet) {
  Open();
  const std::string defaultText = form->Calibration().OffsetInstructionsText();
  Next();
  ClickRow(RangeList(), 4);
  ASSERT_EQ(RangeList()->currentRow(), 4);
  ASSERT_NE(form->Calibration().OffsetInstructionsText(), defaultText);
  EXPECT_FALSE(Built(Page::Offset));
  EXPECT_EQ(C<QLabel>("OffsetInstructionsLabel")->text().toStdString(),
            form->Calibration().OffsetInstructionsText());
  EXPECT_EQ(C<QLabel>("GainInstructionsLabel")->text().toStdString(),
            form->Calibration().GainInstructionsText());
}

// A page built after the window was resized stretches and moves its controls as if it had been
// there all along.
TEST_F(PagesOnDemand, APageBuiltAfterAResizeKeepsItsAnchors) {
  TMainForm& f = Open();
  f.resize(f.width() + 100, f.height() + 40);
  Next();
  EXPECT_EQ(RangeList()->geometry(), QRect(8, 8, 121, 153)) << "not anchored";
  EXPECT_EQ(C("RangeInstructionsMemo")->geometry(), QRect(280, 16, 249 + 100, 149 + 40));
  C<QTabWidget>("MainPages")->setCurrentIndex(static_cast<int>(Page::Save));
  EXPECT_EQ(C("SaveInstructionsMemo")->geometry(), QRect(280, 24, 249 + 100, 137 + 40));
  f.resize(f.width() - 100, f.height() - 40);
  EXPECT_EQ(C("SaveInstructionsMemo")->geometry(), QRect(280, 24, 249, 137));
  // A page that is not shown takes the page control's size when it is shown again.
  C<QTabWidget>("MainPages")->setCurrentIndex(static_cast<int>(Page::Range));
  EXPECT_EQ(C("RangeInstructionsMemo")->geometry(), QRect(280, 16, 249, 149));
}

// The Browse button, made with its page, takes the default button's look while it has the
// focus, as the window's own buttons do.
TEST_F(PagesOnDemand, TheBrowseButtonTakesTheDefaultLookWithTheFocus) {
  TMainForm& f = Open();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  C<QTabWidget>("MainPages")->setCurrentIndex(static_cast<int>(Page::Save));
  Button("BrowseButton")->setFocus();
  EXPECT_TRUE(Button("BrowseButton")->isDefault());
  EXPECT_FALSE(Button("NextButton")->isDefault());
  Edit("CalFileEdit")->setFocus();
  EXPECT_TRUE(Button("NextButton")->isDefault());
  EXPECT_FALSE(Button("BrowseButton")->isDefault());
}

}  // namespace
}  // namespace ui::testing
