#pragma once
// The Save page's file-save dialog, and how the Browse button prepares it from the field's text.

#include <QFileDialog>
#include <QString>
#include <optional>

namespace ui {

struct SavePathParts {
  QString directory;  ///< everything up to the last "/", without it unless it is the root
  QString fileName;   ///< everything after it, at most 260 characters
};

SavePathParts SplitSavePath(const QString& path);

// Why the dialog must not return `path`, or nothing when it may: its folder must exist, and an
// existing file must not be read-only (no write permission for anyone, or none for the user).
std::optional<QString> SaveRefusal(const QString& path);

// Title, start directory (the field's folder, the current one when it names none), proposed
// name and options: ask before overwriting, the path must
// exist, no read-only file returned, resizable, no file-type filter and no default extension,
// so every file is listed and no extension is ever appended. Always Qt's own dialog, which is
// the one that keeps these options.
void PrepareSaveDialog(QFileDialog& dialog, const SavePathParts& parts);

// A file-save dialog that refuses a name whose folder is missing or whose file is read-only
// with a message, and stays open for another name.
class SaveDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  void accept() override;
};

}  // namespace ui
