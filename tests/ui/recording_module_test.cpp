// Finish records through a module the wizard opens only then: the one it finds is this build's,
// and one that cannot be loaded fails the record, never the save, with a warning that names it.
#include <QFile>
#include <QFileInfo>
#include <string>

#include "calib/cal_file.h"
#include "history/history.h"
#include "ui/history_recording.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

class RecordingModule : public WizardFlowTest {
 protected:
  void TearDown() override {
    SetRecordingModuleForTesting("");
    WizardFlowTest::TearDown();
  }

  // One calibration of a board without errors, saved to `path` with Finish.
  void CalibrateTo(const QString& path) {
    Open();
    Next();  // Range
    Next();  // Offset
    Apply(-9.5);
    Type(Edit("OffsetExpectedEdit"), "-9.5");
    Next();  // Gain
    Apply(9.5);
    Type(Edit("GainExpectedEdit"), "9.5");
    Next();  // Confirm
    Next();  // Save
    ASSERT_EQ(form->CurrentPage(), Page::Save);
    Edit("CalFileEdit")->setText(path);
    Next();  // Finish
    ASSERT_TRUE(errorBoxes.empty()) << errorBoxes[0].text.toStdString();
  }
};

TEST_F(RecordingModule, TheWizardFindsTheModuleBuiltWithIt) {
  const std::string module = RecordingModulePath();
  ASSERT_FALSE(module.empty());
  EXPECT_TRUE(QFileInfo(QString::fromStdString(module)).isFile()) << module;
  CalibrateTo(Scratch("cal.bin"));
  EXPECT_TRUE(warningBoxes.empty()) << warningBoxes[0].text.toStdString();
  const std::optional<history::Reader> h = history::OpenForReading(HistoryPath().toStdString());
  ASSERT_TRUE(h);
  EXPECT_EQ(h->List().size(), 1u);
}

// The file is written as ever; the warning says the run was not recorded, which module and why.
TEST_F(RecordingModule, OneThatCannotBeLoadedFailsTheRecordNotTheSave) {
  const QString notALibrary = Scratch("not-a-library.so");
  {
    QFile file(notALibrary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Long enough to be read as a header: a shorter one is only "too short".
    file.write(QByteArray("not a shared object\n").repeated(200));
  }
  struct Case {
    std::string module;
    QString why;
  };
  const Case cases[] = {
      {Scratch("missing.so").toStdString(), "cannot open shared object file"},
      {notALibrary.toStdString(), "invalid ELF header"},
      // A shared object, but not the recording module.
      {SYSTEMCAL_TEST_OTHER_LIBRARY, "it is not the module of this program's version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    warningBoxes.clear();
    SetRecordingModuleForTesting(c.module);
    const QString path = Scratch("cal.bin");
    QFile::remove(path);
    CalibrateTo(path);
    EXPECT_EQ(QFileInfo(path).size(), static_cast<qint64>(calib::kCalFileBytes));
    ASSERT_EQ(warningBoxes.size(), 1u);
    const QString text = warningBoxes[0].text;
    EXPECT_TRUE(text.startsWith("The calibration was saved to " +
                                QFileInfo(path).absoluteFilePath() +
                                ", but it was not recorded in the calibration history."))
        << text.toStdString();
    EXPECT_TRUE(text.contains("The calibration history's module " +
                              QString::fromStdString(c.module) + " could not be loaded: "))
        << text.toStdString();
    EXPECT_TRUE(text.contains(c.why)) << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(HistoryPath()));
  }
}

}  // namespace
}  // namespace ui::testing
