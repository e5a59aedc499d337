// Every label's and memo's text fits its control in the fonts actually in use, on each page of
// a calibration in every range and input mode. A face wider than the one the window is laid
// out for wraps the instructions onto more lines than their box holds, and runs the labels
// sized to their text under the memo beside them.
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTabWidget>
#include <QTextDocument>
#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "calib/ranges.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

std::string Name(const QWidget& control) {
  return control.objectName().toStdString();
}

std::string SizeText(QSize size) {
  return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// Where the label's text, as QLabel lays it out, overruns its box, runs past its page or under
// another control of the page; empty when it does none of these.
std::string LabelOverrun(const QLabel& label) {
  const QFontMetrics metrics(label.font());
  const int margin = label.margin();
  const QRect box = label.contentsRect().adjusted(margin, margin, -margin, -margin);
  int flags = static_cast<int>(label.alignment());
  if (label.wordWrap()) flags |= Qt::TextWordWrap;
  if (label.buddy() != nullptr) flags |= Qt::TextShowMnemonic;
  const QRect needed = metrics.boundingRect(box, flags, label.text());
  const std::string text = "\"" + label.text().toStdString() + "\" needs " +
                           SizeText(needed.size()) + " of " + Name(label) + "'s " +
                           SizeText(box.size());
  if (!box.contains(needed)) return text;
  const QRect onPage = needed.translated(label.pos());
  const QWidget& page = *label.parentWidget();
  if (!page.rect().contains(onPage)) return text + ", past its page";
  for (const QWidget* other : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other != &label && other->isVisible() && other->geometry().intersects(onPage))
      return text + ", under " + Name(*other);
  }
  return {};
}

// Where the memo's text, wrapped at words, is wider than the memo or, where the memo does not
// scroll, taller; empty when it fits.
std::string MemoOverrun(const QPlainTextEdit& memo) {
  const QFontMetrics metrics(memo.font());
  const int margin = qRound(memo.document()->documentMargin());
  const QRect box = memo.viewport()->rect().adjusted(margin, margin, -margin, -margin);
  QSize needed;
  for (const QString& paragraph : memo.toPlainText().split('\n')) {
    const QRect lines =
        metrics.boundingRect(QRect(0, 0, box.width(), INT_MAX / 2), Qt::TextWordWrap,
                             paragraph.isEmpty() ? " " : paragraph);
    needed = {std::max(needed.width(), lines.width()), needed.height() + lines.height()};
  }
  const bool scrolls = memo.verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
  if (needed.width() <= box.width() && (scrolls || needed.height() <= box.height())) return {};
  return "the text of " + Name(memo) + " needs " + SizeText(needed) + " of its " +
         SizeText(box.size());
}

class TextsFit : public WizardFlowTest {
 protected:
  // Every label and memo of the page shown.
  void ExpectTextsFit(const std::string& where) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QWidget* page = C<QTabWidget>("MainPages")->currentWidget();
    for (const QLabel* label : page->findChildren<QLabel*>()) {
      if (label->isVisible()) {
        EXPECT_EQ(LabelOverrun(*label), "") << where;
      }
    }
    for (const QPlainTextEdit* memo : page->findChildren<QPlainTextEdit*>()) {
      if (memo->isVisible()) {
        EXPECT_EQ(MemoOverrun(*memo), "") << where;
      }
    }
  }
};

TEST_F(TextsFit, OnEveryPageInEveryRangeAndInputMode) {
  for (int range = 0; range < calib::kRangeCount; ++range) {
    for (const bool differential : {false, true}) {
      const std::string where =
          "range " + std::to_string(range) + (differential ? ", differential" : ", single-ended");
      TMainForm& f = Open();
      if (range == 0 && !differential) {
        const QFontInfo used(f.font());
        std::cout << "measured in the window's font, \"" << f.font().family().toStdString() << "\" "
                  << f.font().pointSize() << " pt, drawn as \"" << used.family().toStdString()
                  << "\"\n";
        RecordProperty("font", used.family().toStdString());
      }
      ExpectTextsFit(where + ", overview");
      Next();
      ASSERT_EQ(f.CurrentPage(), Page::Range) << where;
      ClickRow(RangeList(), range);
      Click(Radio(differential ? "DifRadio" : "SERadio"));
      ExpectTextsFit(where + ", range");

      const calib::RangeParams params = calib::RangeParamsFor(range);
      const std::string low = calib::OffsetTargetText(params);
      const std::string high = calib::GainTargetText(params);
      Next();
      ASSERT_EQ(f.CurrentPage(), Page::Offset) << where;
      Apply(std::stod(low));
      Type(Edit("OffsetExpectedEdit"), QString::fromStdString(low));
      ExpectTextsFit(where + ", offset");
      Next();
      ASSERT_EQ(f.CurrentPage(), Page::Gain) << where;
      Apply(std::stod(high));
      Type(Edit("GainExpectedEdit"), QString::fromStdString(high));
      ExpectTextsFit(where + ", gain");
      Next();
      ASSERT_EQ(f.CurrentPage(), Page::Confirm) << where;
      ExpectTextsFit(where + ", confirm");
      Next();
      ASSERT_EQ(f.CurrentPage(), Page::Save) << where;
      ExpectTextsFit(where + ", save");
      form.reset();
      // One range and mode is enough to show what a face does not fit.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace ui::testing
