#pragma once
// Our small window-framework layer over Qt Widgets: anchoring to the right and bottom edges,
// memo texts with their line breaks, the beep, and the default error box for anything that no
// handler caught. Tests replace the beep and the error box through narrow seams; the
// production path is the real Qt call.

#include <QApplication>
#include <QSize>
#include <QString>
#include <functional>
#include <string_view>

class QPlainTextEdit;
class QWidget;

namespace ui {

// Which edges of its parent a control keeps its distance to when the parent is resized:
// anchored right and bottom it moves, anchored to all four edges it stretches. The distances
// are those of the control's geometry now within a parent of `designParentSize`.
enum Anchor : unsigned { kAnchorRightBottom = 1, kAnchorAll = 2 };
void AnchorTo(QWidget* control, Anchor anchors, QSize designParentSize);

// Puts a top-level window in the middle of its screen's available area.
void CenterOnScreen(QWidget* window);

// A multi-line text of the system, one line of the memo per line of the text.
void SetMemoText(QPlainTextEdit* memo, std::string_view text);

// The system's default beep.
void Beep();
void SetBeepHookForTesting(std::function<void()> hook);

// The title programs show in their error boxes: the executable's file name cut at its first
// "." with the first letter upper case and the rest lower case ("Systemcal").
QString ProgramTitle(const QString& executablePath);
// The error box text: the message, with a full stop appended when its last character comes
// after "." in character order.
QString ErrorBoxText(std::string_view message);

// Shows the default error box: a stop icon, an OK button, the program title as caption.
void ShowDefaultErrorBox(std::string_view message);
void SetErrorBoxHookForTesting(std::function<void(const QString& title, const QString& text)> hook);

// Runs `handler`; an exception it raises goes to the default error box and the program goes on.
void Guarded(const std::function<void()>& handler);

// The application object: an exception that escapes an event handler ends in the default
// error box, and the program carries on with the next event.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace ui
