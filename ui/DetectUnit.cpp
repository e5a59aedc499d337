/*
 * Runs the device selection dialog: a Go and Redetect panel on the right, the device list filling
 * the rest and a status memo along the bottom, placed by Dock on every resize. DetectButtonClick
 * fills the list from device::ListDevices and stores each row's usable flag and reported board by
 * row position. GoButtonClick reads those by the current row, so a listing must come before Go. It
 * accepts the dialog only for a selected, usable row, and beeps otherwise.
 */
#include "ui/DetectUnit.h"

#include <QFont>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/framework.h"

namespace ui {

namespace {

// Pixel sizes: the initial client area, the right panel's width, the memo's height and each list
// row's height.
constexpr int kClientWidth = 257;
constexpr int kClientHeight = 169;
constexpr int kPanelWidth = 89;
constexpr int kMemoHeight = 57;
constexpr int kItemHeight = 13;

// The status memo shows one of these, chosen by the listing's anyUsable flag.
constexpr char kSomeUsable[] = "Select the device you want to work with and click Go.";
constexpr char kNoneUsable[] =
    "No compatible devices found; your device may not be installed, or may not be installed "
    "properly. Click Redetect to check again.";

}  // namespace

TDetectForm::TDetectForm(QWidget* owner) : QDialog(owner) {
  setObjectName("DetectForm");
  setWindowTitle("Device Selection");
  setFont(WindowFont());
  resize(kClientWidth, kClientHeight);

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  GoButton = new QPushButton("Go", Panel1);
  GoButton->setObjectName("GoButton");
  GoButton->setGeometry(8, 8, 73, 25);
  DetectButton = new QPushButton("Redetect", Panel1);
  DetectButton->setObjectName("DetectButton");
  DetectButton->setGeometry(8, 40, 73, 25);
  // The dialog has no default button: Enter presses only a focused button (keyPressEvent).
  for (QPushButton* button : {GoButton, DetectButton}) button->setAutoDefault(false);

  DeviceList = new QListWidget(this);
  DeviceList->setObjectName("DeviceList");
  DeviceList->setAccessibleName("Devices");
  DeviceList->setUniformItemSizes(true);

  StatusMemo = new QPlainTextEdit(this);
  StatusMemo->setObjectName("StatusMemo");
  StatusMemo->setAccessibleName("Status");
  StatusMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  StatusMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StatusMemo->setTabChangesFocus(true);
  // The resize above came before the children existed, so they are placed here; resizeEvent keeps
  // them placed afterwards.
  Dock();

  setTabOrder(GoButton, DetectButton);
  setTabOrder(DetectButton, DeviceList);
  setTabOrder(DeviceList, StatusMemo);

  connect(GoButton, &QPushButton::clicked, this, [this] { Guarded([this] { GoButtonClick(); }); });
  connect(DetectButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { DetectButtonClick(); }); });
  defaultButtonLook_ = std::make_unique<DefaultButtonLook>(this, nullptr);
}

TDetectForm::~TDetectForm() = default;

void TDetectForm::FormCreate() {
  DetectButtonClick();
  // DetectButtonClick leaves no row current, so the first row is made current only here, at
  // start-up.
  DeviceList->setCurrentRow(0);
}

void TDetectForm::DetectButtonClick() {
  DeviceList->clear();
  const device::DeviceListing listing = device::ListDevices();
  for (std::size_t i = 0; i < listing.rows.size(); ++i) {
    auto* item = new QListWidgetItem(QString::fromStdString(listing.rows[i].label), DeviceList);
    item->setSizeHint(QSize(0, kItemHeight));
    // Both arrays are indexed by list row, which is how GoButtonClick finds a row's flag and
    // board.
    DeviceUsable[i] = listing.rows[i].usable;
    reported_[i] = listing.rows[i].reported;
  }
  // A new listing starts with nothing selected.
  DeviceList->setCurrentRow(-1);
  // Current row and selection are separate in a QListWidget, so both are cleared; Go then beeps
  // until the user picks a row.
  DeviceList->clearSelection();
  StatusMemo->setPlainText(listing.anyUsable ? kSomeUsable : kNoneUsable);
}

void TDetectForm::GoButtonClick() {
  const int row = DeviceList->currentRow();
  // A row can be current without being selected, and Go needs both. For example, a selected usable
  // row 2 sets selectedIndex_ to 2 and the board to reported_[2], then accepts; row -1 beeps.
  const bool selected = row >= 0 && DeviceList->item(row)->isSelected();
  if (selected && row < static_cast<int>(DeviceUsable.size()) &&
      DeviceUsable[static_cast<std::size_t>(row)]) {
    selectedIndex_ = row;
    selectedBoard_ = reported_[static_cast<std::size_t>(row)];
    accept();
    return;
  }
  Beep();
}

void TDetectForm::keyPressEvent(QKeyEvent* event) {
  // Enter presses the focused button and nothing else: the dialog has no default button.
  if (PressForEnter(this, event, nullptr)) return;
  // Nor a cancel button: Esc does nothing.
  if (event->key() == Qt::Key_Escape) {
    // Accepting the key here keeps QDialog::keyPressEvent from running, which would otherwise
    // reject the dialog on Esc.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TDetectForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Dock();
}

void TDetectForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // This runs on every show, so the dialog is re-centred and Go takes focus each time.
  CenterOnScreen(this);
  GoButton->setFocus();
}

// The panel is docked to the right edge, the memo to the bottom; the list takes the rest.
void TDetectForm::Dock() {
  const int w = width();
  const int h = height();
  // For example, at 257 by 169 upper is 112: the panel sits at x 168 and is 89 wide, the list is
  // 168 wide, and the memo starts at y 112 and spans all 257.
  const int upper = h - kMemoHeight;
  Panel1->setGeometry(w - kPanelWidth, 0, kPanelWidth, upper);
  DeviceList->setGeometry(0, 0, w - kPanelWidth, upper);
  StatusMemo->setGeometry(0, upper, w, kMemoHeight);
}

}  // namespace ui
