#include "ui/save_dialog.h"

#include <QFileDialog>

namespace ui {

namespace {
constexpr qsizetype kMaxProposedName = 260;
}

SavePathParts SplitSavePath(const QString& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return {QString(), path.left(kMaxProposedName)};
  return {slash == 0 ? QString("/") : path.left(slash), path.mid(slash + 1).left(kMaxProposedName)};
}

void PrepareSaveDialog(QFileDialog& dialog, const SavePathParts& parts) {
  dialog.setWindowTitle("Save Calibration File As...");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setNameFilter(QString());
  dialog.setDefaultSuffix(QString());
  dialog.setSizeGripEnabled(true);
  if (!parts.directory.isEmpty()) dialog.setDirectory(parts.directory);
  dialog.selectFile(parts.fileName);
}

}  // namespace ui
