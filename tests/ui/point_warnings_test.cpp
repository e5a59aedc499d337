// What the window shows of the points' warnings, and the Save page's asset tag: the Confirm
// page's one line under the reading, which moves nothing given, and the tag as the lab names the
// item, typed, pasted and read back.
#include <QLabel>
#include <QScrollArea>
#include <QStringList>

#include "calib/point_warnings.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

class PointWarningsShown : public WizardFlowTest {
 protected:
  // A calibration on +-10 V at -9.5 V and 9.5 V applied, the values typed as given (none for
  // the offset: its prefilled text stays), up to the Confirm page.
  void MeasureToConfirm(const char* offsetTyped, const char* gainTyped) {
    Open();
    GoTo(Page::Offset);
    Apply(-9.5);
    if (offsetTyped != nullptr) Type(Edit("OffsetExpectedEdit"), offsetTyped);
    Next();
    ASSERT_EQ(form->CurrentPage(), Page::Gain);
    Apply(9.5);
    Type(Edit("GainExpectedEdit"), gainTyped);
    Next();
    ASSERT_EQ(form->CurrentPage(), Page::Confirm);
  }
  QLabel* Line() const { return C<QLabel>("PointWarningsLabel"); }
};

TEST_F(PointWarningsShown, ASoundRunShowsNoLine) {
  MeasureToConfirm("-9.5", "9.5");
  EXPECT_FALSE(Line()->isVisible());
}

TEST_F(PointWarningsShown, OneLineSumsThemUpAndItsTipGivesTheSentences) {
  MeasureToConfirm("-9.5", "9.05");
  QLabel* line = Line();
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(line->text(), "1 warning: gain typed far from the reading");
  EXPECT_EQ(line->accessibleName(), line->text());
  EXPECT_TRUE(
      line->accessibleDescription().startsWith("You typed 9.05 V where the board read 9.50"))
      << line->accessibleDescription().toStdString();
  EXPECT_EQ(line->toolTip(), "<p>" + line->accessibleDescription().toHtmlEscaped() + "</p>");
  // Going back and measuring again judges the point anew.
  Prev();
  ASSERT_EQ(form->CurrentPage(), Page::Gain);
  Type(Edit("GainExpectedEdit"), "9.5");
  Next();
  EXPECT_FALSE(Line()->isVisible());
}

// Return pressed through the pages from the start takes the prefilled offset: the line says so,
// cut to its width, with every sentence in its tip; the given controls stay where they are.
TEST_F(PointWarningsShown, TheUntypedOffsetIsNamedAndTheLineCutToItsWidth) {
  const QRect reading(32, 144, 121, 21);
  const QRect table(328, 8, 201, 161);
  MeasureToConfirm(nullptr, "9.5");
  QLabel* line = Line();
  ASSERT_TRUE(line->isVisible());
  const std::string summary = line->accessibleName().toStdString();
  EXPECT_EQ(summary.rfind("4 warnings: offset typed far from the reading; offset value not typed; "
                          "gain typed far from the reading; points too close",
                          0),
            0u)
      << summary;
  EXPECT_TRUE(line->text().endsWith(QChar(0x2026))) << line->text().toStdString();
  EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width());
  EXPECT_EQ(line->accessibleDescription().split('\n').size(), 4);
  EXPECT_EQ(line->toolTip().count("<p>"), 4);
  EXPECT_TRUE(line->accessibleDescription().contains(
      "prefilled \"0.0\" was taken as the applied input (about "
      "-9.50 V suggested)"));
  EXPECT_EQ(Edit("ConfirmObservedEdit")->geometry(), reading);
  EXPECT_EQ(C<QScrollArea>("ScrollBox1")->geometry(), table);
  EXPECT_LE(line->geometry().bottom(), C<QWidget>("ConfirmSheet")->height());
  EXPECT_LE(line->geometry().right(), table.left());
}

using AssetTag = WizardFlowTest;

TEST_F(AssetTag, StartsEmptyTakesPrintableTextAndIsTrimmed) {
  Open();
  GoTo(Page::Save);
  QLineEdit* tag = Edit("AssetTagEdit");
  ASSERT_TRUE(tag->isVisible());
  EXPECT_TRUE(tag->text().isEmpty()) << "no tag is guessed";
  EXPECT_EQ(form->AssetTag(), "");
  EXPECT_LE(tag->geometry().bottom(), C<QWidget>("SaveSheet")->height());

  tag->setFocus();
  QTest::keyClicks(tag, "  LAB-0042 \u00B5V  ");
  EXPECT_EQ(form->AssetTag(), "LAB-0042 \u00B5V");
  // A control character, typed or pasted, is refused with what came with it.
  tag->insert(
      "A\x01"
      "B");
  tag->insert("C\nD");
  EXPECT_EQ(form->AssetTag(), "LAB-0042 \u00B5V");
  tag->clear();
  QTest::keyClicks(tag, QString(70, 'x'));
  EXPECT_EQ(form->AssetTag(), std::string(kAssetTagMaxLength, 'x'));
}

}  // namespace
}  // namespace ui::testing
