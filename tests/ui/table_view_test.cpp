// The table view: which lines a paint covers, what each says, and that only those are drawn.
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "calib/coefficients.h"
#include "ui/table_lines.h"
#include "ui/table_view.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

struct ClipCase {
  int top, bottom;
  std::optional<LineSpan> expected;
};

TEST(VisibleLines, ClippingRectangleToLines) {
  const ClipCase cases[] = {
      {20, 40, LineSpan{1, 2}},
      {0, 16, LineSpan{0, 0}},
      {0, 17, LineSpan{0, 1}},
      {15, 16, LineSpan{0, 0}},
      {16, 32, LineSpan{1, 1}},
      {0, 0, LineSpan{0, 65535}},  // an empty area means the whole box
      {500, 500, LineSpan{0, 65535}},
      {kTableHeight - 16, kTableHeight, LineSpan{65535, 65535}},
      {kTableHeight - 1, kTableHeight + 50, LineSpan{65535, 65535}},
      {40, 20, std::nullopt},
      {kTableHeight, kTableHeight + 10, std::nullopt},
  };
  for (const ClipCase& c : cases) {
    const std::optional<LineSpan> got = VisibleLines(c.top, c.bottom);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.top << ".." << c.bottom;
    if (got) {
      EXPECT_EQ(got->first, c.expected->first) << c.top << ".." << c.bottom;
      EXPECT_EQ(got->last, c.expected->last) << c.top << ".." << c.bottom;
    }
  }
}

TEST(CalLine, TextOfALine) {
  const calib::Coefficients identity{0.0, 1.0};
  EXPECT_EQ(CalLineText(0, identity), "0000 > 0000");
  EXPECT_EQ(CalLineText(0xFFFF, identity), "FFFF > FFFF");
  EXPECT_EQ(CalLineText(255, {3.0, 1.0}), "00FF > 0102");
}

using TableView = WizardTest;

TEST_F(TableView, PaintsOnlyTheLinesOfTheArea) {
  calib::Coefficients c{0.0, 1.0};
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
