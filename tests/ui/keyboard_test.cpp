// The wizard with the keyboard alone: the Tab order of every page and of the device dialog,
// Enter, Esc and the "&" letters, and what taking the focus must not do.
#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "ui/DetectUnit.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

// The name of the control that has the focus; the page control's tab strip counts as the page
// control itself.
QString FocusName(const QWidget* window) {
  // focusWidget() is null when no child of the window holds the focus; returning "(none)" keeps
  // the result a plain name that can be compared in the lists below.
  const QWidget* focus = window->focusWidget();
  if (focus == nullptr) return "(none)";
  // A QTabWidget hands its keyboard focus to its inner QTabBar. Naming that bar by its parent lets
  // the expected lists say "MainPages" for the page control.
  if (qobject_cast<const QTabBar*>(focus) != nullptr) return focus->parentWidget()->objectName();
  return focus->objectName();
}

// Presses Tab (or Shift+Tab) until the focus comes back to where it started, and lists every
// control it visits on the way, the first included.
QStringList TabCycle(QWidget* window, bool backwards = false) {
  // The starting control is listed first, so every expected list begins with the control that had
  // the focus, e.g. "NextButton".
  QStringList visited{FocusName(window)};
  const QWidget* start = window->focusWidget();
  // Thirty presses is a cap. A chain that never returns ends with "(no way back)" instead of
  // looping forever. The longest chain expected here has seven controls.
  for (int press = 0; press < 30; ++press) {
    // Each press goes to whichever widget has the focus now, as a real Tab would.
    QTest::keyClick(window->focusWidget(), Qt::Key_Tab,
                    backwards ? Qt::ShiftModifier : Qt::NoModifier);
    // The start is checked before appending, so it appears only once, at the front.
    if (window->focusWidget() == start) return visited;
    visited << FocusName(window);
  }
  visited << "(no way back)";
  return visited;
}

QStringList Reversed(QStringList list) {
  // The first entry stays in place: Shift+Tab from the same start visits the others in the
  // opposite order. For example, {A, B, C, D} becomes {A, D, C, B}.
  std::reverse(list.begin() + 1, list.end());
  return list;
}

class Keyboard : public WizardFlowTest {
 protected:
  // Focus moves and Tab chains only behave as for a user once the window is active, so this waits
  // for activation. The check is EXPECT rather than ASSERT because gtest allows ASSERT only in
  // functions returning void.
  TMainForm& OpenActive() {
    TMainForm& f = Open();
    f.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
    return f;
  }
  // Shows `page` through the page control's own navigation, which runs no button.
  void Show(Page page) {
    // Each Ctrl+Tab steps one page forward and wraps after Save, so the loop reaches any page. The
    // focus is put on the page control before every press so the key lands there.
    while (form->CurrentPage() != page) {
      C<QTabWidget>("MainPages")->setFocus();
      QTest::keyClick(C<QTabWidget>("MainPages"), Qt::Key_Tab, Qt::ControlModifier);
    }
    // Every expected Tab cycle below starts from Next.
    Button("NextButton")->setFocus();
  }
  // Focus is set first so the key is handled as it would be by the control a user had focused.
  void Press(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    w->setFocus();
    QTest::keyClick(w, static_cast<Qt::Key>(key), modifiers);
  }
};

struct TabOrderCase {
  Page page;
  QStringList order;
};

TEST_F(Keyboard, TabOrderOfEveryPageMemosIncluded) {
  // These are the window's own controls, in Tab order, that come before each page's controls.
  const QStringList window{"NextButton", "CancelBtn", "PrevButton", "MainPages"};
  // Overview has no PrevButton because Previous is disabled on the first page and Tab skips it. On
  // Range, only the checked radio button is a Tab stop.
  const TabOrderCase cases[] = {
      {Page::Overview, {"NextButton", "CancelBtn", "MainPages", "OverviewInstructionsMemo"}},
      {Page::Range, window + QStringList{"RangeList", "RangeInstructionsMemo", "SERadio"}},
      {Page::Offset,
       window + QStringList{"OffsetExpectedEdit", "OffsetObservedEdit", "OffsetInstructionsMemo"}},
      {Page::Gain,
       window + QStringList{"GainExpectedEdit", "GainObservedEdit", "GainInstructionsMemo"}},
      {Page::Confirm, window + QStringList{"ConfirmObservedEdit", "ScrollBox1"}},
      {Page::Save,
       window + QStringList{"CalFileEdit", "BrowseButton", "AssetTagEdit", "SaveInstructionsMemo"}},
  };
  // One window serves every case. Show changes pages through the page control, so no Next step
  // runs between the cases.
  TMainForm& f = OpenActive();
  for (const TabOrderCase& c : cases) {
    Show(c.page);
    // Each failure is tagged with the expected order of the case it belongs to.
    SCOPED_TRACE(c.order.join(", ").toStdString());
    EXPECT_EQ(TabCycle(&f), c.order);
    EXPECT_EQ(TabCycle(&f, true), Reversed(c.order)) << "Shift+Tab goes back";
  }
}

TEST_F(Keyboard, TabReachesWhicheverRadioButtonIsChecked) {
  TMainForm& f = OpenActive();
  Show(Page::Range);
  Click(Radio("DifRadio"));
  // Clicking may move the focus, so the cycle is started again from Next.
  Button("NextButton")->setFocus();
  // The Tab stop of the radio group has moved from SERadio to the newly checked DifRadio.
  EXPECT_EQ(TabCycle(&f), (QStringList{"NextButton", "CancelBtn", "PrevButton", "MainPages",
                                       "RangeList", "RangeInstructionsMemo", "DifRadio"}));
}

TEST_F(Keyboard, TabLeavesAMemoAndTypesNothingIntoIt) {
  TMainForm& f = OpenActive();
  Show(Page::Range);
  QPlainTextEdit* memo = Memo("RangeInstructionsMemo");
  const QString text = memo->toPlainText();
  Press(RangeList(), Qt::Key_Tab);
  ASSERT_EQ(f.focusWidget(), memo);
  // Tab in a plain-text editor would normally insert a tab character. Here it must move the focus
  // on and leave the text unchanged.
  QTest::keyClick(memo, Qt::Key_Tab);
  EXPECT_EQ(f.focusWidget(), Radio("SERadio"));
  // The letters reach the radio button that now has the focus, not the memo. The memo text is
  // compared just after to prove it.
  QTest::keyClicks(f.focusWidget(), "abc");
  EXPECT_EQ(memo->toPlainText(), text);
  QTest::keyClick(f.focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(f.focusWidget(), memo) << "Shift+Tab goes back";
  // It stays an ordinary editable text box.
  QTest::keyClicks(memo, "x");
  EXPECT_NE(memo->toPlainText(), text);
}

// ---- Enter and Esc --------------------------------------------------------------------------

struct KeyCase {
  const char* what;
  // page is reached with GoTo before the key is pressed. focus names the control that gets the
  // key. landed is the page expected afterwards. closed means the window must be hidden.
  Page page;
  const char* focus;
  int key;
  Page landed;
  bool closed;
};

TEST_F(Keyboard, EnterAndEscByTheControlWithTheFocus) {
  // Cases that close the window expect the page they started on, since closing does not move the
  // page.
  const KeyCase cases[] = {
      {"Enter on Next", Page::Range, "NextButton", Qt::Key_Return, Page::Offset, false},
      {"Enter on Previous presses Previous", Page::Range, "PrevButton", Qt::Key_Return,
       Page::Overview, false},
      {"Enter on Cancel presses Cancel", Page::Range, "CancelBtn", Qt::Key_Enter, Page::Range,
       true},
      {"Enter in the range list presses Next", Page::Range, "RangeList", Qt::Key_Return,
       Page::Offset, false},
      {"Enter on a radio button presses Next", Page::Range, "SERadio", Qt::Key_Return, Page::Offset,
       false},
      {"Enter in an edit presses Next", Page::Offset, "OffsetExpectedEdit", Qt::Key_Return,
       Page::Gain, false},
      {"Enter in a memo is a new line", Page::Range, "RangeInstructionsMemo", Qt::Key_Return,
       Page::Range, false},
      {"Esc in a memo does nothing", Page::Range, "RangeInstructionsMemo", Qt::Key_Escape,
       Page::Range, false},
      {"Esc in the range list presses Cancel", Page::Range, "RangeList", Qt::Key_Escape,
       Page::Range, true},
      {"Esc on Next presses Cancel", Page::Offset, "NextButton", Qt::Key_Escape, Page::Offset,
       true},
  };
  // Each case gets a fresh window: form.reset() at the end destroys it, and OpenActive builds the
  // next one.
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    TMainForm& f = OpenActive();
    GoTo(c.page);
    Press(C(c.focus), c.key);
    EXPECT_EQ(f.CurrentPage(), c.landed);
    // Cancel hides the window, so visibility tells whether Cancel ran.
    EXPECT_EQ(f.isVisible(), !c.closed);
    form.reset();
  }
}

TEST_F(Keyboard, TheButtonEnterWouldPressLooksLikeTheDefault) {
  TMainForm& f = OpenActive();
  GoTo(Page::Range);
  // The default look follows the control Enter acts on. A focused Cancel becomes the default and
  // takes it from Next; focus in the list hands it back to Next.
  EXPECT_TRUE(Button("NextButton")->isDefault());
  Button("CancelBtn")->setFocus();
  EXPECT_TRUE(Button("CancelBtn")->isDefault());
  EXPECT_FALSE(Button("NextButton")->isDefault());
  RangeList()->setFocus();
  EXPECT_TRUE(Button("NextButton")->isDefault());
  EXPECT_FALSE(Button("CancelBtn")->isDefault());
  (void)f;
}

// ---- The "&" letters --------------------------------------------------------------------------

struct LetterCase {
  const char* what;
  Page page;
  const char* focus;
  int key;
  Qt::KeyboardModifiers modifiers;
  Page landed;
  bool closed;
};

TEST_F(Keyboard, LettersWorkTheirButtonWhileAButtonHasTheFocus) {
  // Plain letters work a button only while a button has the focus. Alt+letter works from an edit
  // or the list. A plain letter in the list or on a radio button works no button. B does nothing
  // on Range because Browse lives on the Save page.
  const LetterCase cases[] = {
      {"N on Cancel presses Next", Page::Range, "CancelBtn", Qt::Key_N, Qt::NoModifier,
       Page::Offset, false},
      {"P on Next presses Previous", Page::Range, "NextButton", Qt::Key_P, Qt::NoModifier,
       Page::Overview, false},
      {"X on Previous presses Cancel and Exit", Page::Range, "PrevButton", Qt::Key_X,
       Qt::NoModifier, Page::Range, true},
      {"Shift+N works too", Page::Range, "PrevButton", Qt::Key_N, Qt::ShiftModifier, Page::Offset,
       false},
      {"X on a radio button presses nothing", Page::Range, "SERadio", Qt::Key_X, Qt::NoModifier,
       Page::Range, false},
      {"Alt+N from an edit presses Next", Page::Offset, "OffsetExpectedEdit", Qt::Key_N,
       Qt::AltModifier, Page::Gain, false},
      {"Alt+N from the range list presses Next", Page::Range, "RangeList", Qt::Key_N,
       Qt::AltModifier, Page::Offset, false},
      {"N in the range list presses nothing", Page::Range, "RangeList", Qt::Key_N, Qt::NoModifier,
       Page::Range, false},
      {"B on Next: Browse is on another page", Page::Range, "NextButton", Qt::Key_B, Qt::NoModifier,
       Page::Range, false},
  };
  for (const LetterCase& c : cases) {
    SCOPED_TRACE(c.what);
    TMainForm& f = OpenActive();
    GoTo(c.page);
    Press(C(c.focus), c.key, c.modifiers);
    // A button worked by its letter is pressed the way Alt presses it: shown down briefly.
    QTest::qWait(150);
    EXPECT_EQ(f.CurrentPage(), c.landed);
    EXPECT_EQ(f.isVisible(), !c.closed);
    form.reset();
  }
}

TEST_F(Keyboard, LetterInAnEditIsTyped) {
  TMainForm& f = OpenActive();
  GoTo(Page::Offset);
  // The field is emptied first so that exactly the one typed letter is left in it.
  Type(Edit("OffsetExpectedEdit"), "");
  Press(Edit("OffsetExpectedEdit"), Qt::Key_N);
  QTest::qWait(150);
  EXPECT_EQ(f.CurrentPage(), Page::Offset);
  // The letter is typed in lower case because no Shift was held.
  EXPECT_EQ(Edit("OffsetExpectedEdit")->text(), "n");
}

TEST_F(Keyboard, BOnTheSavePageOpensTheSaveDialog) {
  OpenActive();
  GoTo(Page::Save);
  // The handler rejects the file dialog as soon as it opens. Met() tells whether it ran, and the
  // wait below allows it up to 2 seconds.
  const ModalHandler& dialog = WhenModal<QFileDialog>([](QFileDialog& d) { d.reject(); });
  Press(Button("NextButton"), Qt::Key_B);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.Met(); }, 2000));
  // Rejecting the dialog leaves the wizard on the Save page.
  EXPECT_EQ(form->CurrentPage(), Page::Save);
}

// ---- Taking the focus runs nothing ----------------------------------------------------------

TEST_F(Keyboard, TabbingIntoTheRangeListConfiguresNothing) {
  bench.boards[0].calSupport = false;  // no range selected at start-up
  TMainForm& f = OpenActive();
  Show(Page::Range);
  ASSERT_TRUE(RangeList()->selectedItems().isEmpty());
  // Tab from the page control moves into the Range page's first control, the list.
  Press(C("MainPages"), Qt::Key_Tab);
  ASSERT_EQ(f.focusWidget(), RangeList());
  // Taking the focus makes row 0 current but selects nothing; that difference is what this test
  // rests on.
  ASSERT_EQ(RangeList()->currentRow(), 0) << "taking the focus made the first row current";
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, 0) << "the board was not touched";
  EXPECT_TRUE(RangeList()->selectedItems().isEmpty());
  EXPECT_EQ(f.Calibration().Range().CountsPerVolt, 0.0) << "no range was selected";
  EXPECT_TRUE(C<QLabel>("OffsetInstructionsLabel")->text().isEmpty());

  // The user's own choice with the keyboard does select and configure.
  QTest::keyClick(RangeList(), Qt::Key_Down);
  // Down moves from row 0 to row 1 and selects it. That selection is the only thing that sends a
  // configuration to the board.
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, 1);
  EXPECT_FALSE(RangeList()->selectedItems().isEmpty());
}

TEST_F(Keyboard, TabbingIntoTheRangeListKeepsTheChosenRange) {
  TMainForm& f = OpenActive();
  Show(Page::Range);
  // With the default bench a range is already chosen at start-up, in row 1. Tabbing in must
  // neither change it nor send the configuration again.
  const int sent = korvex_sim::Calls(0).setConfigCalls;
  Press(C("MainPages"), Qt::Key_Tab);
  ASSERT_EQ(f.focusWidget(), RangeList());
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, sent);
  EXPECT_EQ(RangeList()->currentRow(), 1);
}

// ---- The device dialog ----------------------------------------------------------------------

class DialogKeyboard : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    // Board 2 is made present so the device list has a row 2 for the tests below to click.
    bench.boards[2].present = true;
    bench.boards[2].productId = 0x8041;
    // The changed bench is handed to the simulator again after board 2 is edited.
    korvex_sim::SetBench(bench);
  }
  template <typename W>
  W* In(TDetectForm& d, const char* name) {
    // This is a thin wrapper around FindControl that looks for the control inside the dialog.
    return FindControl<W>(d, name);
  }
  void OpenDialog(TDetectForm& d) {
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
  }
};

TEST_F(DialogKeyboard, TabOrder) {
  TDetectForm d;
  // In every dialog test FormCreate is called on the dialog before it is shown.
  d.FormCreate();
  OpenDialog(d);
  const QStringList order{"GoButton", "DetectButton", "DeviceList", "StatusMemo"};
  EXPECT_EQ(FocusName(&d), "GoButton") << "Go has the focus when the dialog opens";
  EXPECT_EQ(TabCycle(&d), order);
  EXPECT_EQ(TabCycle(&d, true), Reversed(order));
}

TEST_F(DialogKeyboard, EnterInTheListDoesNothing) {
  TDetectForm d;
  d.FormCreate();
  OpenDialog(d);
  auto* list = In<QListWidget>(d, "DeviceList");
  ClickRow(list, 2);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_TRUE(d.isVisible());
  // A result of 0 means the dialog was neither accepted nor rejected. Enter in the list closes
  // nothing because neither button is the default.
  EXPECT_EQ(d.result(), 0);
  EXPECT_EQ(list->currentRow(), 2) << "the choice is kept: nothing redetected";
  EXPECT_TRUE(list->item(2)->isSelected());
  EXPECT_EQ(beeps, 0);
  EXPECT_FALSE(In<QPushButton>(d, "GoButton")->isDefault());
  EXPECT_FALSE(In<QPushButton>(d, "DetectButton")->isDefault());
  // Enter on a focused button presses it.
  In<QPushButton>(d, "GoButton")->setFocus();
  // A focused button takes Enter itself. Go accepts, and the row clicked earlier becomes the
  // selected index.
  QTest::keyClick(In<QPushButton>(d, "GoButton"), Qt::Key_Return);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.SelectedIndex(), 2);
}

TEST_F(DialogKeyboard, EnterOnRedetectRedetects) {
  TDetectForm d;
  d.FormCreate();
  OpenDialog(d);
  auto* list = In<QListWidget>(d, "DeviceList");
  ClickRow(list, 2);
  In<QPushButton>(d, "DetectButton")->setFocus();
  QTest::keyClick(In<QPushButton>(d, "DetectButton"), Qt::Key_Return);
  // Redetecting builds a new listing, which drops the earlier choice of row 2.
  EXPECT_TRUE(list->selectedItems().isEmpty()) << "a new listing starts with nothing selected";
  EXPECT_TRUE(d.isVisible());
}

TEST_F(DialogKeyboard, TabLeavesTheStatusMemo) {
  TDetectForm d;
  d.FormCreate();
  OpenDialog(d);
  auto* memo = In<QPlainTextEdit>(d, "StatusMemo");
  const QString text = memo->toPlainText();
  memo->setFocus();
  // Tab from the last control in the order wraps to Go and types no tab character into the memo.
  QTest::keyClick(memo, Qt::Key_Tab);
  EXPECT_EQ(FocusName(&d), "GoButton");
  EXPECT_EQ(memo->toPlainText(), text);
}

}  // namespace
}  // namespace ui::testing
