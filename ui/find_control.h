#pragma once
// Reaches a control of a window by the object name its layout gives it, for the programs that
// drive the wizard from outside: tests, the walkthrough and the benchmarks. The windows keep
// their controls private; a control that is not there, or not of the expected kind, is a
// broken driver, so it throws rather than hand back null: the pointer is never null.

#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>
#include <utility>

namespace ui {

// A window that builds some of its controls only when they are first needed (the pages not
// shown yet). A driver that asks for such a control gets it built, as if its page had been
// shown.
class BuildsControlsOnDemand {
 public:
  virtual void BuildAllControls() = 0;

 protected:
  ~BuildsControlsOnDemand() = default;
};

template <typename Control>
Control* FindControl(const QObject& window, const char* name) {
  auto* control = window.findChild<Control*>(QString::fromLatin1(name));
  if (control == nullptr)
    throw std::logic_error(std::string("no control named ") + name + " of the expected kind");
  return control;
}

template <typename Control>
Control* FindControl(QObject& window, const char* name) {
  if (window.findChild<Control*>(QString::fromLatin1(name)) == nullptr) {
    if (auto* lazy = dynamic_cast<BuildsControlsOnDemand*>(&window)) lazy->BuildAllControls();
  }
  return FindControl<Control>(std::as_const(window), name);
}

}  // namespace ui
