#pragma once
// Reaches a control of a window by the object name its layout gives it, for the programs that
// drive the wizard from outside: tests, the walkthrough and the benchmarks. The windows keep
// their controls private; a control that is not there, or not of the expected kind, is a
// broken driver, so it throws rather than hand back null: the pointer is never null.

#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace ui {

template <typename Control>
Control* FindControl(const QObject& window, const char* name) {
  auto* control = window.findChild<Control*>(QString::fromLatin1(name));
  if (control == nullptr)
    throw std::logic_error(std::string("no control named ") + name + " of the expected kind");
  return control;
}

}  // namespace ui
