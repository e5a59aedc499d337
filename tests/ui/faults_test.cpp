// Faults from the board and from the disk while the wizard runs: it never crashes, never shows
// a stale number as if it were fresh, and no wrong coefficient or file results.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <optional>

#include "calib/cal_file.h"
#include "calib/coefficients.h"
#include "ui/DetectUnit.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

using korvex_sim::Operation;

class BoardFaults : public WizardFlowTest {
 protected:
  void Fault(Operation op, std::uint32_t status, int calls) {
    korvex_sim::InjectFault(0, op, status, calls);
  }
  // The reading field of the page shown.
  QLineEdit* Reading() const {
    switch (form->CurrentPage()) {
      case Page::Gain:
        return Edit("GainObservedEdit");
      case Page::Confirm:
        return Edit("ConfirmObservedEdit");
      default:
        return Edit("OffsetObservedEdit");
    }
  }
};

TEST_F(BoardFaults, ReadingFailsOnEveryTickThenRecovers) {
  TMainForm& f = Open();
  for (Page page : {Page::Offset, Page::Gain, Page::Confirm}) {
    GoTo(page);
    ASSERT_EQ(f.CurrentPage(), page);
    Fault(Operation::GetScan, 0x80000003u, -1);
    for (int tick = 0; tick < 5; ++tick) {
      f.AcqTimeTimer();
      EXPECT_EQ(Reading()->text(), "Error 2147483651");
    }
    korvex_sim::ClearFaults(0);
    f.AcqTimeTimer();
    EXPECT_TRUE(calib::ParseNumber(Reading()->text().toStdString()).has_value())
        << Reading()->text().toStdString();
  }
}

TEST_F(BoardFaults, FailureOnTheTickBeforeNextSendsTheUserBack) {
  TMainForm& f = Open();
  korvex_sim::SetInputVolts(-9.5);
  GoTo(Page::Offset);
  Edit("OffsetExpectedEdit")->setText("-9.5");
  Fault(Operation::GetScan, 9, 1);
  f.AcqTimeTimer();
  Next();
  EXPECT_EQ(f.CurrentPage(), Page::Offset);
  EXPECT_TRUE(calib::IsNotSet(Coefficients().CalOffset));
  // Re-entered, the page read at once; the fault is gone.
  EXPECT_NE(Edit("OffsetObservedEdit")->text(), "Error 9");
  Next();
  ASSERT_EQ(f.CurrentPage(), Page::Gain);

  korvex_sim::SetInputVolts(9.5);
  Edit("GainExpectedEdit")->setText("9.5");
  Fault(Operation::GetScan, 9, 1);
  f.AcqTimeTimer();
  EXPECT_EQ(Edit("GainObservedEdit")->text(), "Error 9");
  Next();
  EXPECT_EQ(f.CurrentPage(), Page::Gain) << "back to the gain, the offset stays";
  EXPECT_TRUE(calib::IsNotSet(Coefficients().CalGain));
  EXPECT_FALSE(calib::IsNotSet(Coefficients().CalOffset));
}

TEST_F(BoardFaults, RangeTheBoardRefusedIsNotReadAsIfItHadTakenIt) {
  TMainForm& f = Open();
  korvex_sim::SetInputVolts(4.0);
  GoTo(Page::Range);
  Fault(Operation::SetConfig, 21, -1);
  ClickRow(RangeList(), 2);  // 0-5 V, refused: the board still measures in +-10 V
  GoTo(Page::Offset);
  EXPECT_EQ(Edit("OffsetObservedEdit")->text(), "Error 21");
  Edit("OffsetExpectedEdit")->setText("4.0");
  Next();
  EXPECT_EQ(f.CurrentPage(), Page::Offset);
  EXPECT_TRUE(calib::IsNotSet(Coefficients().CalOffset));

  // Once the board takes the configuration, the reading is in the chosen range.
  korvex_sim::ClearFaults(0);
  f.AcqTimeTimer();
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], 2);
  EXPECT_NEAR(calib::ParseNumber(Edit("OffsetObservedEdit")->text().toStdString()).value(), 4.0,
              0.01);
}

TEST_F(BoardFaults, IdentityRefusedOnceIsLoadedAgainBeforeTheFirstReading) {
  bench.boards[0].faults[Operation::SetCal] = {5, 1};  // refuses ":1TO1:" once, at start-up
  Open();
  ASSERT_NE(korvex_sim::LoadedCalibration(0), "identity");
  GoTo(Page::Offset);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "identity");
  EXPECT_TRUE(calib::ParseNumber(Edit("OffsetObservedEdit")->text().toStdString()).has_value());
}

TEST_F(BoardFaults, IdentityRefusedForGoodIsNeverReadAsRaw) {
  bench.boards[0].faults[Operation::SetCal] = {5, -1};
  TMainForm& f = Open();
  GoTo(Page::Offset);
  EXPECT_EQ(Edit("OffsetObservedEdit")->text(), "Error 5");
  Next();
  EXPECT_EQ(f.CurrentPage(), Page::Offset);
}

// A board unplugged and plugged in again starts afresh (factory calibration, range 0): the
// window's reading must come from a board prepared again, never from that one.
TEST_F(BoardFaults, ABoardThatComesBackIsPreparedAgainBeforeItIsRead) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> configFaultOnReturn;
  };
  for (const Case& c : {Case{"plugged in", std::nullopt}, Case{"refusing its first config", 5}}) {
    SCOPED_TRACE(c.what);
    bench.inputVolts = -9.5;
    TMainForm& f = Open();
    GoTo(Page::Offset);
    const QString before = Reading()->text();  // -9.5 V on +-10 V, raw
    ASSERT_TRUE(before.startsWith("-9.500")) << before.toStdString();

    bench.boards[0].present = false;
    korvex_sim::SetBench(bench);
    f.AcqTimeTimer();
    EXPECT_EQ(Reading()->text(), "Error 1");
    bench.boards[0].present = true;
    if (c.configFaultOnReturn)
      bench.boards[0].faults[Operation::SetConfig] = {*c.configFaultOnReturn, 1};
    korvex_sim::SetBench(bench);
    if (c.configFaultOnReturn) {
      f.AcqTimeTimer();
      EXPECT_EQ(Reading()->text(), "Error 5");
    }
    f.AcqTimeTimer();
    EXPECT_EQ(Reading()->text(), before) << "not -10.00000, the fresh board's range 0";
    Type(Edit("OffsetExpectedEdit"), "-9.5");
    Next();
    EXPECT_EQ(f.CurrentPage(), Page::Gain);
    EXPECT_NEAR(Coefficients().CalOffset, 0.4, 0.5) << "-9.5 V is 1638.4 counts, read as 1638";
    bench.boards[0].faults = {};
    form.reset();
  }
}

// Ctrl+click empties the range list; the readings are still converted with +-10 V, so the board
// prepared again after a failed reading must measure in +-10 V too, not in the range 0 that an
// empty selection would give.
TEST_F(BoardFaults, AfterTheListIsEmptiedAFailedReadingBringsBackTheRangeLastSent) {
  bench.inputVolts = -9.5;
  TMainForm& f = Open();
  GoTo(Page::Range);
  ClickRow(RangeList(), 1, Qt::ControlModifier);
  ASSERT_TRUE(RangeList()->selectedItems().isEmpty());
  Next();
  ASSERT_EQ(f.CurrentPage(), Page::Offset);
  const QString before = Reading()->text();
  ASSERT_TRUE(before.startsWith("-9.500")) << before.toStdString();
  Fault(Operation::GetScan, 9, 1);
  f.AcqTimeTimer();
  ASSERT_EQ(Reading()->text(), "Error 9");
  f.AcqTimeTimer();
  EXPECT_EQ(Reading()->text(), before) << "not -10.00000, range 0 read as +-10 V";
  EXPECT_EQ(korvex_sim::Calls(0).lastConfig[0], 1);
}

// A board without calibration support is left as it was, even when the page control's own
// navigation, which works while Next is disabled, reaches the measurement pages and its readings
// fail.
TEST_F(BoardFaults, ABoardWithoutCalibrationIsNeverTouched) {
  bench.boards[0].calSupport = false;
  TMainForm& f = Open();
  ASSERT_FALSE(Button("NextButton")->isEnabled());
  C<QWidget>("MainPages")->setFocus();
  for (Page page : {Page::Range, Page::Offset, Page::Gain, Page::Confirm}) {
    QTest::keyClick(C<QWidget>("MainPages"), Qt::Key_Tab, Qt::ControlModifier);
    if (f.CurrentPage() != page) continue;  // a send-back
    Fault(Operation::GetScan, 9, 1);
    for (int tick = 0; tick < 3; ++tick) f.AcqTimeTimer();
  }
  EXPECT_GE(korvex_sim::Calls(0).getScanCalls, 3) << "the measurement pages were reached";
  EXPECT_EQ(korvex_sim::Calls(0).setCalCalls, 0);
  EXPECT_EQ(korvex_sim::Calls(0).setConfigCalls, 0);
  EXPECT_EQ(korvex_sim::LoadedCalibration(0), "factory");
}

TEST_F(BoardFaults, ListingRowsOfDevicesThatDoNotAnswer) {
  bench.reservedAnswers = false;
  bench.boards[1].present = true;
  bench.boards[1].faults[Operation::QueryDeviceInfo] = {4, -1};
  bench.boards[2].present = true;
  bench.boards[2].nameSizeOverride = 100000;
  bench.boards[3].present = true;
  bench.boards[3].nameSizeOverride = -5;
  korvex_sim::SetBench(bench);
  TDetectForm d;
  d.FormCreate();
  auto* list = FindControl<QListWidget>(d, "DeviceList");
  EXPECT_EQ(list->item(0)->text(), "0: TR-340");
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(list->item(i)->text(), QString("%1: <device did not answer>").arg(i));
    list->setCurrentRow(i);
    Click(FindControl<QPushButton>(d, "GoButton"));
    EXPECT_EQ(beeps, i);
    EXPECT_NE(d.result(), QDialog::Accepted);
  }
}

// ---- Faults from the disk at Finish --------------------------------------------------------

class DiskFaults : public BoardFaults {
 protected:
  void SetUp() override {
    BoardFaults::SetUp();
    // The points are the prefilled ones, which Finish asks about: saved anyway, as these faults
    // come after the question.
    answerYes = true;
    Open(DiskThatMayFill());
    GoTo(Page::Save);
    ASSERT_EQ(form->CurrentPage(), Page::Save);
    before_ = Coefficients();
  }

  // The system's own writes, until the disk fills after `fullAfter_` bytes when that is set.
  calib::detail::FileWriter DiskThatMayFill() {
    calib::detail::FileWriter writer = calib::detail::SystemFileWriter();
    writer.write = [this, write = writer.write](int fd, const void* data,
                                                std::size_t n) -> std::ptrdiff_t {
      if (!fullAfter_) return write(fd, data, n);
      if (written_ >= *fullAfter_) {
        errno = ENOSPC;
        return -1;
      }
      const std::ptrdiff_t done = write(fd, data, std::min(n, *fullAfter_ - written_));
      if (done > 0) written_ += static_cast<std::size_t>(done);
      return done;
    };
    return writer;
  }

  // Finish refused: the box, the Save page with its values, and nothing left in `dir`.
  void ExpectRefused(const QString& path, const QStringList& filesBefore, const QString& dir) {
    ASSERT_EQ(errorBoxes.size(), 1u);
    EXPECT_TRUE(errorBoxes[0].text.contains(path)) << errorBoxes[0].text.toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->CurrentPage(), Page::Save);
    EXPECT_EQ(Button("NextButton")->text(), "Fi&nish");
    EXPECT_EQ(Edit("CalFileEdit")->text(), path);
    EXPECT_EQ(Coefficients().CalOffset, before_.CalOffset);
    EXPECT_EQ(Coefficients().CalGain, before_.CalGain);
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              filesBefore);
    errorBoxes.clear();
  }

  static bool WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
  }

  void FinishInto(const QString& path) {
    Edit("CalFileEdit")->setText(path);
    Next();
  }

  void ExpectFinishWorks(const QString& path) {
    FinishInto(path);
    EXPECT_TRUE(errorBoxes.empty());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(QFileInfo(path).size(), static_cast<qint64>(calib::kCalFileBytes));
  }

  calib::Coefficients before_;
  std::optional<std::size_t> fullAfter_;
  std::size_t written_ = 0;
};

TEST_F(DiskFaults, MissingDirectoryThenCreated) {
  const QString path = Scratch("later/cal.bin");
  FinishInto(path);
  ExpectRefused(path, {}, Scratch(""));
  ASSERT_TRUE(QDir(Scratch("")).mkdir("later"));
  ExpectFinishWorks(path);
}

TEST_F(DiskFaults, TargetIsADirectory) {
  ASSERT_TRUE(QDir(Scratch("")).mkdir("cal.bin"));
  const QString path = Scratch("cal.bin");
  FinishInto(path);
  ExpectRefused(path, {"cal.bin"}, Scratch(""));
  ASSERT_TRUE(QDir(Scratch("")).rmdir("cal.bin"));
  ExpectFinishWorks(path);
}

TEST_F(DiskFaults, FullFileSystemLeavesTheOldFileAsItWas) {
  const QString path = Scratch("cal.bin");
  ASSERT_TRUE(WriteFile(path, "previous calibration"));
  QFile old(path);
  fullAfter_ = 4096;  // the disk fills after the first 4 KiB of the new file
  FinishInto(path);
  ExpectRefused(path, {"cal.bin"}, Scratch(""));
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "previous calibration");
  old.close();
  EXPECT_EQ(written_, 4096u);

  fullAfter_.reset();  // space again
  ExpectFinishWorks(path);
}

// Makes a file one that nobody may overwrite, root included, for as long as it lives:
// immutable where the file system allows it, else read-only (which holds for other users).
class Unwritable {
 public:
  explicit Unwritable(const QString& path) : path_(path.toLocal8Bit()) {
    immutable_ = SetImmutable(true);
    if (!immutable_) readOnly_ = ::geteuid() != 0 && QFile::setPermissions(path, QFile::ReadOwner);
  }
  ~Unwritable() {
    if (immutable_) SetImmutable(false);
    if (readOnly_) QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
  }
  bool holds() const { return immutable_ || readOnly_; }

 private:
  bool SetImmutable(bool on) {
    const int fd = ::open(path_.constData(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  QByteArray path_;
  bool immutable_ = false;
  bool readOnly_ = false;
};

TEST_F(DiskFaults, FileThatMustNotBeOverwritten) {
  const QString path = Scratch("kept.bin");
  ASSERT_TRUE(WriteFile(path, "keep me"));
  QFile kept(path);
  {
    Unwritable lock(path);
    if (!lock.holds()) GTEST_SKIP() << "no immutable files here, and root may write any file";
    FinishInto(path);
    ExpectRefused(path, {"kept.bin"}, Scratch(""));
  }
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "keep me");
  kept.close();
  ExpectFinishWorks(path);
}

}  // namespace
}  // namespace ui::testing
