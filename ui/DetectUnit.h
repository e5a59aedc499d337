#pragma once
// The device selection dialog: lists device indexes 0 to 7 and lets the user pick a usable one
// when the board does not answer to the reserved index.

#include <QDialog>
#include <array>
#include <cstdint>

#include "device/board.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ui {

class TDetectForm : public QDialog {
 public:
  explicit TDetectForm(QWidget* owner = nullptr);

  // The chosen device index; valid only when the dialog ended with OK (Accepted).
  std::int32_t SelectedIndex = -1;

  QWidget* Panel1;
  QPushButton* GoButton;
  QPushButton* DetectButton;
  QListWidget* DeviceList;
  QPlainTextEdit* StatusMemo;

  void DetectButtonClick();
  void GoButtonClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void Dock();

  std::array<bool, device::kListedDevices> DeviceUsable{};
};

}  // namespace ui
