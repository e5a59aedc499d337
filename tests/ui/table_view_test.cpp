// The table view: what each line says, and that only the lines a paint covers are drawn.
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "calib/coefficients.h"
#include "ui/table_view.h"
#include "wizard/table_lines.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

using wizard::kLineHeight;
using wizard::kTableHeight;

// Each line shows a raw code and its corrected code, both as four upper-case hex digits; with
// offset 3 and gain 1, 255 (00FF) becomes 258 (0102).
TEST(CalLine, TextOfALine) {
  const calib::Coefficients identity{0.0, 1.0};
  EXPECT_EQ(CalLineText(0, identity), "0000 > 0000");
  EXPECT_EQ(CalLineText(0xFFFF, identity), "FFFF > FFFF");
  EXPECT_EQ(CalLineText(255, {3.0, 1.0}), "00FF > 0102");
}

using TableView = WizardTest;

TEST_F(TableView, PaintsOnlyTheLinesOfTheArea) {
  calib::Coefficients c{0.0, 1.0};
  // The box receives a function that returns the coefficients, so each paint reads c as it is at
  // that moment.
  CalPaintBox box([&] { return c; }, nullptr);
  box.resize(181, kTableHeight);
  QImage image(181, 64, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    box.CalPaintPaint(painter, 20, 40);  // lines 1 and 2
  }
  auto rowHasInk = [&](int y) {
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != qRgb(255, 255, 255)) return true;
    return false;
  };
  auto bandHasInk = [&](int line) {
    for (int y = line * kLineHeight; y < (line + 1) * kLineHeight; ++y)
      if (rowHasInk(y)) return true;
    return false;
  };
  EXPECT_FALSE(bandHasInk(0));
  EXPECT_TRUE(bandHasInk(1));
  EXPECT_TRUE(bandHasInk(2));
  EXPECT_FALSE(bandHasInk(3));
}

// After changing c, the next grab changes, and restoring c restores the identical image.
TEST_F(TableView, ReflectsTheCoefficientsAtPaintTime) {
  calib::Coefficients c{0.0, 1.0};
  CalPaintBox box([&] { return c; }, nullptr);
  box.resize(181, 160);
  const QImage identity = box.grab().toImage();
  c = {300.0, 1.0};
  EXPECT_NE(box.grab().toImage(), identity);
  c = {0.0, 1.0};
  EXPECT_EQ(box.grab().toImage(), identity);
}

// On the Confirm page the table is kTableHeight tall and as wide as the viewport, so the scroll
// maximum equals the table height minus the viewport height, which brings the last line to the
// bottom of the view.
TEST_F(TableView, OnTheConfirmPageItScrollsThroughTheWholeTable) {
  Open();
  while (form->CurrentPage() != Page::Confirm) Click(Button("NextButton"));
  auto* view = C<QScrollArea>("ScrollBox1");
  EXPECT_EQ(C("CalPaint")->height(), kTableHeight);
  EXPECT_EQ(C("CalPaint")->width(), view->viewport()->width()) << "as wide as the box";
  QScrollBar* bar = view->verticalScrollBar();
  bar->setValue(bar->maximum());
  EXPECT_EQ(bar->maximum(), kTableHeight - view->viewport()->height()) << "the last line in view";
}

}  // namespace
}  // namespace ui::testing
