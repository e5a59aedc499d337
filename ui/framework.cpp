/*
 * Wraps the Qt Widgets calls the windows share: edge anchoring, the window font, centring, memo
 * text, Enter handling, the default-button look, mnemonics, the beep and the message boxes. The
 * beep and each box first check a test hook, set through its matching ...ForTesting function, and
 * call Qt only while that hook is empty. Guarded and Application::notify send any std::exception
 * to ShowDefaultErrorBox, so a failing handler shows a box and the program goes on. Anchoring and
 * the default-button look attach objects or connections that act later, on resize and focus
 * events.
 */
#include "ui/framework.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <exception>

namespace ui {

namespace {

// A function-local static, made on its first call, so a hook can be set at any time after
// start-up; an empty function means no hook.
std::function<void()>& BeepHook() {
  static std::function<void()> hook;
  return hook;
}

std::function<void(const QString&, const QString&)>& ErrorBoxHook() {
  static std::function<void(const QString&, const QString&)> hook;
  return hook;
}

std::function<void(const QString&, const QString&)>& WarningBoxHook() {
  static std::function<void(const QString&, const QString&)> hook;
  return hook;
}

std::function<bool(const QString&, const QString&)>& QuestionBoxHook() {
  static std::function<bool(const QString&, const QString&)> hook;
  return hook;
}

// Follows the parent's size changes with the control's geometry, keeping its distances to
// the anchored edges.
class AnchorKeeper : public QObject {
 public:
  // The control's geometry at this moment becomes its design place, so it must already be placed
  // and have a parent widget. As the control's child, the keeper is destroyed with it.
  AnchorKeeper(QWidget* control, Anchor anchors, QSize designParentSize)
      : QObject(control),
        control_(control),
        anchors_(anchors),
        design_(control->geometry()),
        designParent_(designParentSize) {
    control->parentWidget()->installEventFilter(this);
  }

  // Returns false so the parent still handles its own resize.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && control_ && watched == control_->parentWidget())
      Follow(control_->parentWidget()->size());
    return false;
  }

 private:
  // Each resize works from the design rectangle, not from the last place. With a design parent of
  // 553x246 and a button at (251, 214, 75, 25), a parent of 653x296 gives dx 100 and dy 50.
  // Anchored right and bottom, the button moves to (351, 264); anchored to all edges, a control
  // grows by 100 by 50 instead.
  void Follow(QSize parent) {
    const int dx = parent.width() - designParent_.width();
    const int dy = parent.height() - designParent_.height();
    // Any value other than kAnchorAll is treated as right and bottom.
    if (anchors_ == kAnchorAll) {
      control_->setGeometry(design_.adjusted(0, 0, dx, dy));
    } else {
      control_->setGeometry(design_.translated(dx, dy));
    }
  }

  QPointer<QWidget> control_;
  Anchor anchors_;
  QRect design_;
  QSize designParent_;
};

// The push button that Enter presses, or none.
QPushButton* ButtonForEnter(QWidget* window, QPushButton* defaultButton) {
  QWidget* focus = window->focusWidget();
  if (auto* focused = qobject_cast<QPushButton*>(focus)) return focused;
  // With the focus in a memo, Enter presses no button.
  if (qobject_cast<QPlainTextEdit*>(focus) != nullptr) return nullptr;
  return defaultButton;
}

}  // namespace

void AnchorTo(QWidget* control, Anchor anchors, QSize designParentSize) {
  new AnchorKeeper(control, anchors, designParentSize);
}

QFont WindowFont() {
  QFont font("MS Sans Serif", 8);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

void CenterOnScreen(QWidget* window) {
  // Without a screen the window stays where it is. The frame geometry includes the title bar and
  // borders, so the whole frame is centred.
  if (QScreen* screen = window->screen()) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
}

void SetMemoText(QPlainTextEdit* memo, std::string_view text) {
  // The explicit length means the view need not end in a null character.
  memo->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void Beep() {
  if (BeepHook()) {
    BeepHook()();
  } else {
    QApplication::beep();
  }
}

void SetBeepHookForTesting(std::function<void()> hook) {
  // An empty function brings back the real beep.
  BeepHook() = std::move(hook);
}

QString ProgramTitle(const QString& executablePath) {
  // Only the file name counts, cut at its first dot, with the letters after the first lowered:
  // "/opt/bin/SYSTEMCAL" gives "Systemcal". An empty name stays empty.
  QString name = QFileInfo(executablePath).fileName();
  const qsizetype dot = name.indexOf('.');
  if (dot >= 0) name.truncate(dot);
  return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(std::string_view message) {
  QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
  // Compares the last byte. "failed" ends in 'd', which is above '.', so it gets a full stop.
  // "done." and "ok!" ('!' is below '.') are left as they are, and so is an empty message.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') text += '.';
  return text;
}

void ShowDefaultErrorBox(std::string_view message) {
  const QString title = ProgramTitle(QCoreApplication::applicationFilePath());
  const QString text = ErrorBoxText(message);
  if (ErrorBoxHook()) {
    ErrorBoxHook()(title, text);
    return;
  }
  QMessageBox::critical(QApplication::activeWindow(), title, text, QMessageBox::Ok);
}

void SetErrorBoxHookForTesting(std::function<void(const QString&, const QString&)> hook) {
  ErrorBoxHook() = std::move(hook);
}

void ShowWarningBox(QWidget* parent, const QString& title, const QString& text) {
  if (WarningBoxHook()) {
    WarningBoxHook()(title, text);
    return;
  }
  QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

void ShowWarningBox(const QString& text) {
  ShowWarningBox(QApplication::activeWindow(),
                 ProgramTitle(QCoreApplication::applicationFilePath()), text);
}

void SetWarningBoxHookForTesting(std::function<void(const QString&, const QString&)> hook) {
  WarningBoxHook() = std::move(hook);
}

bool AskQuestion(const QString& text) {
  const QString title = ProgramTitle(QCoreApplication::applicationFilePath());
  if (QuestionBoxHook()) return QuestionBoxHook()(title, text);
  // Any answer but Yes gives false.
  return QMessageBox::warning(QApplication::activeWindow(), title, text,
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes;
}

void SetQuestionBoxHookForTesting(std::function<bool(const QString&, const QString&)> hook) {
  QuestionBoxHook() = std::move(hook);
}

bool PressForEnter(QWidget* window, QKeyEvent* event, QPushButton* defaultButton) {
  // The keypad flag is ignored, so the keypad's Enter counts as a bare Enter; Shift, Ctrl or Alt
  // make it an ordinary key.
  const bool noModifiers = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (!noModifiers || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter))
    return false;
  if (QPushButton* button = ButtonForEnter(window, defaultButton); button && button->isEnabled())
    button->click();
  // Accepted even when no button was pressed, so Qt does not pass the key on to the parent widget.
  event->accept();
  return true;
}

DefaultButtonLook::DefaultButtonLook(QWidget* window, QPushButton* defaultButton) {
  // The window's own buttons, taken once: walking its children at each change of the focus
  // would also walk a child dialog while it is being destroyed.
  QList<QPointer<QPushButton>> buttons;
  // Only buttons whose top-level window is this one, which leaves out a child dialog's buttons.
  // QPointer lets a button that is deleted later be skipped.
  for (QPushButton* button : window->findChildren<QPushButton*>())
    if (button->window() == window) buttons.append(button);
  const auto follow = [window, defaultButton, buttons](QWidget*, QWidget* now) {
    // Focus moving into another window changes nothing; focus leaving the application (now is
    // null) marks the default button.
    if (now != nullptr && now->window() != window) return;
    auto* focused = qobject_cast<QPushButton*>(now);
    QPushButton* look = focused ? focused : defaultButton;
    for (const QPointer<QPushButton>& button : buttons)
      if (button) button->setDefault(button == look);
  };
  following_ = QObject::connect(qApp, &QApplication::focusChanged, window, follow);
  // Made again after the window has added buttons: the focus may already be on one.
  if (QWidget* focus = window->focusWidget()) {
    follow(nullptr, focus);
  } else if (defaultButton != nullptr) {
    // With no focus yet, only the default button is marked.
    defaultButton->setDefault(true);
  }
}

DefaultButtonLook::~DefaultButtonLook() {
  QObject::disconnect(following_);
}

QAbstractButton* MnemonicButton(QWidget* window, int key) {
  // The key is paired with Alt and compared with each caption's mnemonic; the first match in child
  // order wins.
  const QKeySequence wanted(QKeyCombination(Qt::AltModifier, static_cast<Qt::Key>(key)));
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (button->window() == window && button->isVisible() && button->isEnabled() &&
        QKeySequence::mnemonic(button->text()) == wanted)
      return button;
  }
  return nullptr;
}

// Only std::exception is caught; anything else leaves this function.
void Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowDefaultErrorBox(e.what());
  }
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  // The windows ask for "MS Sans Serif" at 8 points; where that face is missing, prefer faces
  // of about its width to the platform's default, whose wider letters overrun the layout.
  // The Debian package depends on Liberation Sans, so that one of them is always there.
  QFont::insertSubstitutions("MS Sans Serif", {"Microsoft Sans Serif", "Liberation Sans", "Arimo",
                                               "DejaVu Sans Condensed"});
}

// An event whose handler threw is reported as not handled.
bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowDefaultErrorBox(e.what());
  }
  return false;
}

}  // namespace ui
