#pragma once
// Our small window-framework layer over Qt Widgets: anchoring to the right and bottom edges,
// memo texts with their line breaks, the beep, the default error box for anything that no
// handler caught, the warning box and the question box. Tests replace the beep and the boxes
// through narrow seams; the production path is the real Qt call.

#include <QApplication>
#include <QFont>
#include <QSize>
#include <QString>
#include <functional>
#include <string_view>

class QAbstractButton;
class QKeyEvent;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ui {

// Which edges of its parent a control keeps its distance to when the parent is resized:
// anchored right and bottom it moves, anchored to all four edges it stretches. The distances
// are those of the control's geometry now within a parent of `designParentSize`.
enum Anchor : unsigned { kAnchorRightBottom = 1, kAnchorAll = 2 };
void AnchorTo(QWidget* control, Anchor anchors, QSize designParentSize);

// The windows' font, "MS Sans Serif" at 8 points. Their pixel layout was drawn for that font on
// whole pixels, so it is hinted fully: sharp at that size, and each glyph is drawn once rather
// than once for every fraction of a pixel it may start at, a tenth of the wizard's start-up.
QFont WindowFont();

// Puts a top-level window in the middle of its screen's available area.
void CenterOnScreen(QWidget* window);

// A multi-line text of the system, one line of the memo per line of the text.
void SetMemoText(QPlainTextEdit* memo, std::string_view text);

// The system's default beep.
void Beep();
void SetBeepHookForTesting(std::function<void()> hook);

// The title programs show in their error boxes: the executable's file name cut at its first
// "." with every letter after the first in lower case ("systemcal", "SystemCal.exe" gives
// "Systemcal").
QString ProgramTitle(const QString& executablePath);
// The error box text: the message, with a full stop appended when its last character comes
// after "." in character order.
QString ErrorBoxText(std::string_view message);

// Shows the default error box: a stop icon, an OK button, the program title as caption.
void ShowDefaultErrorBox(std::string_view message);
void SetErrorBoxHookForTesting(std::function<void(const QString& title, const QString& text)> hook);

// The framework's warning box: a warning icon, an OK button, `title` as caption, over `parent`;
// without them, the program title over the active window. Tests see its title and text through
// the hook instead.
void ShowWarningBox(QWidget* parent, const QString& title, const QString& text);
void ShowWarningBox(const QString& text);
void SetWarningBoxHookForTesting(
    std::function<void(const QString& title, const QString& text)> hook);

// The framework's question box: a warning icon, Yes and No with No the default (Enter and Esc
// answer No), the program title as caption, over the active window. True for Yes. Tests answer
// it through the hook, which sees its title and text.
bool AskQuestion(const QString& text);
void SetQuestionBoxHookForTesting(
    std::function<bool(const QString& title, const QString& text)> hook);

// For a window's keyPressEvent, the system's Enter: true when `event` is Enter (or Return)
// without modifiers, which is then taken. It presses the focused push button; with the focus on
// any other control but a memo it presses the window's default button, if it has one
// (`defaultButton` may be null); a disabled button is not pressed.
bool PressForEnter(QWidget* window, QKeyEvent* event, QPushButton* defaultButton);
// Draws the button that Enter would press as the default one, following the focus: the focused
// push button, else `defaultButton`. The window keeps it as a member, so that it stops
// following before the window's controls are destroyed; a window that adds buttons later makes
// a new one, which takes in the buttons and the focus as they are then.
class DefaultButtonLook {
 public:
  DefaultButtonLook(QWidget* window, QPushButton* defaultButton);
  ~DefaultButtonLook();
  DefaultButtonLook(const DefaultButtonLook&) = delete;
  DefaultButtonLook& operator=(const DefaultButtonLook&) = delete;

 private:
  QMetaObject::Connection following_;
};
// The visible, enabled button of `window` whose caption marks `key` with "&": what Alt with
// that key works, and the key alone while a button has the focus. Null when there is none.
QAbstractButton* MnemonicButton(QWidget* window, int key);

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
