#pragma once
// The device selection dialog: lists device indexes 0 to 7 and lets the user pick a usable one
// when the board does not answer to the reserved index. Tests reach its controls by their
// object names (find_control.h).

#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>

#include "device/board.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ui {

class DefaultButtonLook;

class TDetectForm : public QDialog {
 public:
  // Builds the dialog; nothing asks the board library until FormCreate.
  explicit TDetectForm(QWidget* owner = nullptr);
  ~TDetectForm() override;

  // Lists the devices, with the first row current. Run once, before the dialog is shown.
  void FormCreate();

  // The chosen device index; valid only when the dialog ended with OK (Accepted).
  std::int32_t SelectedIndex() const { return selectedIndex_; }
  // What the chosen device reported in the listing; likewise valid only after OK.
  const device::BoardInfo& SelectedBoard() const { return selectedBoard_; }

  void DetectButtonClick();
  void GoButtonClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Dock();

  std::int32_t selectedIndex_ = -1;
  device::BoardInfo selectedBoard_;
  std::array<bool, device::kListedDevices> DeviceUsable{};
  std::array<device::BoardInfo, device::kListedDevices> reported_{};  ///< by row, as listed

  QWidget* Panel1;
  QPushButton* GoButton;
  QPushButton* DetectButton;
  QListWidget* DeviceList;
  QPlainTextEdit* StatusMemo;
  std::unique_ptr<DefaultButtonLook> defaultButtonLook_;  ///< the dialog has no default button
};

}  // namespace ui
