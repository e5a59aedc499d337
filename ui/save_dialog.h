#pragma once
// How the Save page's Browse button prepares the file-save dialog from the field's text.

#include <QString>

class QFileDialog;

namespace ui {

struct SavePathParts {
  QString directory;  ///< everything up to the last "/", without it unless it is the root
  QString fileName;   ///< everything after it, at most 260 characters
};

SavePathParts SplitSavePath(const QString& path);

// Title, start directory, proposed name and options: ask before overwriting, the path must
// exist, no file-type filter and no default extension, so every file is listed and no
// extension is ever appended.
void PrepareSaveDialog(QFileDialog& dialog, const SavePathParts& parts);

}  // namespace ui
