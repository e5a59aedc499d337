#include "ui/page_control.h"

#include <QApplication>
#include <QEvent>
#include <QStyle>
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
  void SetTabSize(QSize size) { size_ = size; }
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
