#include "ui/save_dialog.h"

#include <QDir>
#include <QFileInfo>

#include "ui/framework.h"

namespace ui {

namespace {
constexpr qsizetype kMaxProposedName = 260;
}

SavePathParts SplitSavePath(const QString& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return {QString(), path.left(kMaxProposedName)};
  return {slash == 0 ? QString("/") : path.left(slash), path.mid(slash + 1).left(kMaxProposedName)};
}

std::optional<QString> SaveRefusal(const QString& path) {
  const QFileInfo file(path);
  const QFileInfo folder(file.absolutePath());
  if (!folder.isDir()) {
    return QString("%1\nThe folder does not exist. Check the path and try again.").arg(path);
  }
  if (file.exists() && !file.isDir()) {
    constexpr QFile::Permissions kAnyWrite =
        QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (!file.isWritable() || (file.permissions() & kAnyWrite) == 0)
      return QString("%1\nThe file is read-only. Choose another name.").arg(path);
  }
  return std::nullopt;
}

void PrepareSaveDialog(QFileDialog& dialog, const SavePathParts& parts) {
  dialog.setWindowTitle("Save Calibration File As...");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setNameFilter(QString());
  dialog.setDefaultSuffix(QString());
  dialog.setSizeGripEnabled(true);
  // The field's folder every time, the current one for a bare name: never the folder an
  // earlier Browse left the reused dialog in, which Finish would not write into.
  dialog.setDirectory(parts.directory.isEmpty() ? QDir::currentPath() : parts.directory);
  dialog.selectFile(parts.fileName);
}

// Before the overwrite question: a name that cannot be used is refused first.
void SaveDialog::accept() {
  const QStringList files = selectedFiles();
  if (!files.isEmpty() && !QFileInfo(files.constFirst()).isDir()) {
    if (const std::optional<QString> refusal = SaveRefusal(files.constFirst())) {
      ShowWarningBox(this, windowTitle(), *refusal);
      return;
    }
  }
  QFileDialog::accept();
}

}  // namespace ui
