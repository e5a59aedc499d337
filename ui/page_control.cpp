#include "ui/page_control.h"

#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>

namespace ui {

namespace {

class SizedTabBar : public QTabBar {
 public:
  using QTabBar::QTabBar;
  void SetTabSize(QSize size) { size_ = size; }

 protected:
  QSize tabSizeHint(int index) const override {
    return size_.isValid() ? size_ : QTabBar::tabSizeHint(index);
  }
  QSize minimumTabSizeHint(int index) const override {
    return size_.isValid() ? size_ : QTabBar::minimumTabSizeHint(index);
  }

 private:
  QSize size_;  ///< invalid: the style's own size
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

// As the control lays out its pages: the style's contents area for the frame it draws.
QSize PageControl::PageSize() const {
  QStyleOptionTabWidgetFrame option;
  initStyleOption(&option);
  return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this).size();
}

}  // namespace ui
