#include "ui/page_control.h"

#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>

namespace ui {

namespace {

class SizedTabBar : public QTabBar {
 public:
  // Connected before the tab widget connects its own showing of the page, so that the page
  // is ready before it is shown.
  explicit SizedTabBar(QWidget* parent) : QTabBar(parent) {
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
      if (beforeShowing_ && index >= 0) beforeShowing_(index);
    });
  }
  // A caption that cannot show is not elided either: eliding lays its text out first.
  void SetTabSize(QSize size) {
    size_ = size;
    if (size_.isValid()) setElideMode(Qt::ElideNone);
  }
  void SetBeforeShowing(std::function<void(int)> beforeShowing) {
    beforeShowing_ = std::move(beforeShowing);
  }

 protected:
  QSize tabSizeHint(int index) const override {
    return size_.isValid() ? size_ : QTabBar::tabSizeHint(index);
  }
  QSize minimumTabSizeHint(int index) const override {
    return size_.isValid() ? size_ : QTabBar::minimumTabSizeHint(index);
  }
  // A caption cannot show in a tab of the given size; drawn all the same, it would cost a
  // tenth of start-up in text layout and glyphs that never reach the screen. The captions stay
  // the tabs' texts for the keyboard and for screen readers.
  void initStyleOption(QStyleOptionTab* option, int index) const override {
    QTabBar::initStyleOption(option, index);
    if (size_.isValid()) option->text.clear();
  }

 private:
  QSize size_;  ///< invalid: the style's own size
  std::function<void(int)> beforeShowing_;
};

}  // namespace

PageControl::PageControl(QWidget* parent) : QTabWidget(parent) {
  setTabBar(new SizedTabBar(this));
}

void PageControl::SetTabSize(QSize size) {
  static_cast<SizedTabBar*>(tabBar())->SetTabSize(size);
  // A style change makes the bar and the control lay themselves out again.
  QEvent change(QEvent::StyleChange);
  QApplication::sendEvent(tabBar(), &change);
  QApplication::sendEvent(this, &change);
}

void PageControl::SetBeforeShowingPage(std::function<void(int index)> beforeShowing) {
  static_cast<SizedTabBar*>(tabBar())->SetBeforeShowing(std::move(beforeShowing));
}

// As the control lays out its pages: the style's contents area for the frame it draws.
QSize PageControl::PageSize() const {
  QStyleOptionTabWidgetFrame option;
  initStyleOption(&option);
  return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this).size();
}

}  // namespace ui
