#pragma once
// The page control: a tab widget whose tabs can be shrunk to a given size, so that the user
// moves with the wizard's buttons while the control's own navigation keeps working.

#include <QSize>
#include <QTabBar>
#include <QTabWidget>
#include <functional>

namespace ui {

class PageControl : public QTabWidget {
 public:
  explicit PageControl(QWidget* parent);
  // Every tab takes this size from now on.
  void SetTabSize(QSize size);
  // The size of the pages while the control has its present size and tabs: what the controls
  // anchored inside a page keep their distances against.
  QSize PageSize() const;
  // Called with a page's index before that page is shown, whichever way it is chosen: a page
  // can build its controls when it is first needed.
  void SetBeforeShowingPage(std::function<void(int index)> beforeShowing);
};

}  // namespace ui
