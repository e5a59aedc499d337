// The Save page's Browse button and its file-save dialog: what it proposes, and the names it
// refuses inside the dialog before Finish ever sees them.
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include "ui/save_dialog.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

class SaveDialogTest : public WizardFlowTest {
 protected:
  // Looks up the dialog's file-name line edit by its object name, so these tests need the dialog
  // built from widgets rather than one drawn by the platform.
  static QLineEdit* NameField(QFileDialog& d) { return FindControl<QLineEdit>(d, "fileNameEdit"); }
  // Types `name` over the dialog's file name and presses Enter, as the user does.
  static void ChooseName(QFileDialog& d, const QString& name) {
    // The dialog is activated and awaited first so that the keystrokes that follow reach it; a
    // failed wait returns from this helper only, and the test goes on.
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    QLineEdit* field = NameField(d);
    field->setFocus();
    // Selecting all first makes the typed name replace the proposed one instead of being added to
    // it.
    field->selectAll();
    QTest::keyClicks(field, name);
    // Return accepts the dialog the way its Save button does, so the dialog's own checks (refusal,
    // overwrite question) run on the name.
    QTest::keyClick(field, Qt::Key_Return);
  }
  // Writes the three bytes "old" and only then sets the permissions, because a file made read-only
  // first could not be written; any failing step gives false, for the caller to assert.
  static bool MakeFile(const QString& path, QFile::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("old") != 3) return false;
    file.close();
    return QFile::setPermissions(path, permissions);
  }
};

struct RefusalCase {
  const char* name;
  bool refused;
  const char* reason;
};

// Checks SaveRefusal directly, without a dialog, against a table of names relative to the scratch
// folder.
TEST_F(SaveDialogTest, NamesTheDialogRefuses) {
  ASSERT_TRUE(QDir(Scratch("")).mkdir("folder"));
  ASSERT_TRUE(MakeFile(Scratch("writable.bin"), QFile::ReadOwner | QFile::WriteOwner));
  ASSERT_TRUE(MakeFile(Scratch("read-only.bin"), QFile::ReadOwner | QFile::ReadGroup));
  // An ordinary file, so that "not-a-folder/new.bin" has a parent that exists but is not a folder,
  // and gets the same refusal as a missing one.
  ASSERT_TRUE(MakeFile(Scratch("not-a-folder"), QFile::ReadOwner | QFile::WriteOwner));
  const RefusalCase cases[] = {
      {"new.bin", false, ""},
      {"writable.bin", false, ""},
      {"folder/new.bin", false, ""},
      {"no-extension", false, ""},
      {"missing/new.bin", true, "folder does not exist"},
      {"not-a-folder/new.bin", true, "folder does not exist"},
      {"read-only.bin", true, "read-only"},
  };
  for (const RefusalCase& c : cases) {
    const std::optional<QString> refusal = SaveRefusal(Scratch(c.name));
    EXPECT_EQ(refusal.has_value(), c.refused) << c.name;
    if (refusal) {
      // The reason is matched as a substring of the refusal text, not as the whole message.
      EXPECT_TRUE(refusal->contains(c.reason)) << refusal->toStdString();
    }
  }
}

TEST_F(SaveDialogTest, BrowseProposesTheNameAndCancelLeavesTheField) {
  Open();
  GoTo(Page::Save);
  const QString original = Edit("CalFileEdit")->text();
  QString title, proposed, directory;
  // The handler is set up before the click that opens the dialog; it records what the dialog
  // proposes and then rejects it, which is Cancel.
  WhenModal<QFileDialog>([&](QFileDialog& d) {
    title = d.windowTitle();
    directory = d.directory().absolutePath();
    proposed = d.selectedFiles().value(0);
    EXPECT_TRUE(d.defaultSuffix().isEmpty());
    // Passes with no filters at all, or with only the catch-all filter.
    EXPECT_TRUE(d.nameFilters().isEmpty() || d.nameFilters() == QStringList{"All Files (*)"});
    EXPECT_FALSE(d.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(d.isSizeGripEnabled());
    d.reject();
  });
  Click(Button("BrowseButton"));
  EXPECT_EQ(title, "Save Calibration File As...");
  EXPECT_EQ(directory, QDir::currentPath());
  EXPECT_EQ(proposed, original);
  EXPECT_EQ(Edit("CalFileEdit")->text(), original);
}

TEST_F(SaveDialogTest, ANameWithoutExtensionComesBackWithoutOneAndNothingIsWritten) {
  Open();
  GoTo(Page::Save);
  WhenModal<QFileDialog>([&](QFileDialog& d) { ChooseName(d, "no-extension"); });
  Click(Button("BrowseButton"));
  // No suffix is added to the bare name, and the field receives the full path rather than the name
  // as typed.
  EXPECT_EQ(Edit("CalFileEdit")->text(), Scratch("no-extension"));
  EXPECT_FALSE(QFileInfo::exists(Scratch("no-extension")));
}

TEST_F(SaveDialogTest, ANameInAMissingFolderIsRefusedInsideTheDialog) {
  Open();
  GoTo(Page::Save);
  const QString original = Edit("CalFileEdit")->text();
  bool stillOpen = false;
  WhenModal<QFileDialog>([&](QFileDialog& d) {
    ChooseName(d, Scratch("missing/cal.bin"));
    // Read after Return: if the refusal had closed the dialog, this would be false.
    stillOpen = d.isVisible();
    d.reject();
  });
  Click(Button("BrowseButton"));
  ASSERT_EQ(warningBoxes.size(), 1u);
  EXPECT_EQ(warningBoxes[0].title, "Save Calibration File As...");
  EXPECT_TRUE(warningBoxes[0].text.contains("folder does not exist"))
      << warningBoxes[0].text.toStdString();
  EXPECT_TRUE(stillOpen) << "the dialog stays open for another name";
  EXPECT_EQ(Edit("CalFileEdit")->text(), original);
}

TEST_F(SaveDialogTest, AReadOnlyFileIsNotReturned) {
  const QString path = Scratch("locked.bin");
  ASSERT_TRUE(MakeFile(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  Open();
  GoTo(Page::Save);
  WhenModal<QFileDialog>([&](QFileDialog& d) {
    ChooseName(d, "locked.bin");
    // The refusal leaves the dialog open, so the second name typed below goes into the same
    // dialog.
    EXPECT_TRUE(d.isVisible());
    ChooseName(d, "free.bin");  // another name is taken
  });
  Click(Button("BrowseButton"));
  ASSERT_EQ(warningBoxes.size(), 1u);
  EXPECT_TRUE(warningBoxes[0].text.contains("read-only")) << warningBoxes[0].text.toStdString();
  EXPECT_EQ(Edit("CalFileEdit")->text(), Scratch("free.bin"));
}

// Finish writes a bare name into the current folder, so the dialog must start there too, not in
// the folder an earlier Browse chose.
TEST_F(SaveDialogTest, StartsInTheFieldsFolderEveryTime) {
  ASSERT_TRUE(QDir(Scratch("")).mkdir("other"));
  Open();
  GoTo(Page::Save);
  // This first Browse moves into "other"; the cases below show that a later dialog does not start
  // there.
  WhenModal<QFileDialog>([&](QFileDialog& d) { ChooseName(d, Scratch("other/first.bin")); });
  Click(Button("BrowseButton"));
  ASSERT_EQ(Edit("CalFileEdit")->text(), Scratch("other/first.bin"));

  struct Case {
    QString field;
    QString folder;
  };
  const Case cases[] = {
      {"bare.bin", QDir::currentPath()},
      {Scratch("other/second.bin"), Scratch("other")},
      {"again.bin", QDir::currentPath()},
  };
  for (const Case& c : cases) {
    Edit("CalFileEdit")->setText(c.field);
    QString folder;
    WhenModal<QFileDialog>([&](QFileDialog& d) {
      folder = d.directory().absolutePath();
      // Only the file name is typed, so the result ends up in whichever folder the dialog started
      // in.
      ChooseName(d, QFileInfo(c.field).fileName());
    });
    Click(Button("BrowseButton"));
    EXPECT_EQ(folder, c.folder) << c.field.toStdString();
    EXPECT_EQ(Edit("CalFileEdit")->text(),
              QDir(c.folder).absoluteFilePath(QFileInfo(c.field).fileName()));
  }
}

TEST_F(SaveDialogTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  const QString path = Scratch("old.bin");
  ASSERT_TRUE(MakeFile(path, QFile::ReadOwner | QFile::WriteOwner));
  Open();
  GoTo(Page::Save);
  const QString original = Edit("CalFileEdit")->text();
  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    QString question;
    WhenModal<QFileDialog>([&](QFileDialog& d) {
      // The overwrite question opens from inside the file dialog, so its handler is set up inside
      // the file dialog's handler.
      WhenModal<QMessageBox>([&](QMessageBox& box) {
        question = box.text();
        box.button(answer)->click();
      });
      ChooseName(d, "old.bin");
      // After No the file dialog is still open and has to be cancelled; after Yes it has already
      // closed.
      if (d.isVisible()) d.reject();
    });
    Click(Button("BrowseButton"));
    EXPECT_TRUE(question.contains("already exists")) << question.toStdString();
    EXPECT_EQ(Edit("CalFileEdit")->text(), answer == QMessageBox::Yes ? path : original);
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Both answers leave the three bytes MakeFile wrote, whatever was chosen.
  EXPECT_EQ(file.readAll(), "old") << "choosing a name writes nothing";
}

TEST_F(SaveDialogTest, ReadingTicksWhileTheDialogIsOpen) {
  Open();
  GoTo(Page::Save);
  Edit("ConfirmObservedEdit")->setText("before");
  bool ticked = false;
  WhenModal<QFileDialog>([&](QFileDialog& d) {
    // Polls for up to 2000 ms while events are processed; the text "before" changes only if the
    // reading keeps updating under the modal dialog.
    ticked = QTest::qWaitFor([&] { return Edit("ConfirmObservedEdit")->text() != "before"; }, 2000);
    d.reject();
  });
  Click(Button("BrowseButton"));
  EXPECT_TRUE(ticked);
}

}  // namespace
}  // namespace ui::testing
