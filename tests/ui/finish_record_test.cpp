// Finish's record in the calibration history, through the real wizard: what a run records,
// what a replaced file leaves behind, and a history that fails, which never fails the save.
#include <SQLiteCpp/Database.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../history/history_fixture.h"
#include "calib/cal_file.h"
#include "history/history.h"
#include "history/sha256.h"
#include "history/station.h"
#include "tools/history/history_cli.h"
#include "ui/DetectUnit.h"
#include "ui/finish_record.h"
#include "ui/lab_sync.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

struct Measurement {
  int range = 1;  ///< "±10 Volts"
  bool differential = false;
  const char* low = "-9.5";
  const char* high = "9.5";
  bool emptyTheList = false;  ///< Ctrl+click the range chosen, so that the list shows none
};

class FinishRecordTest : public WizardFlowTest {
 protected:
  // One calibration as a user makes it, on a board with these errors, saved to `path`.
  void Calibrate(double gainError, double offsetError, const QString& path,
                 const Measurement& m = {}) {
    bench.boards[0].gainError = gainError;
    bench.boards[0].offsetError = offsetError;
    bench.boards[0].offsetErrorDiff = offsetError;
    form.reset();
    Open();
    Next();  // Range
    if (m.range != 1) ClickRow(RangeList(), m.range);
    if (m.differential) Click(Radio("DifRadio"));
    if (m.emptyTheList) ClickRow(RangeList(), m.range, Qt::ControlModifier);
    Next();  // Offset
    Apply(std::stod(m.low));
    Type(Edit("OffsetExpectedEdit"), m.low);
    offsetShown = Edit("OffsetObservedEdit")->text().toStdString();
    Next();  // Gain
    Apply(std::stod(m.high));
    Type(Edit("GainExpectedEdit"), m.high);
    gainShown = Edit("GainObservedEdit")->text().toStdString();
    Next();  // Confirm
    Next();  // Save
    ASSERT_EQ(form->CurrentPage(), Page::Save);
    Edit("CalFileEdit")->setText(path);
    if (beforeFinish) beforeFinish();
    Next();  // Finish
    ASSERT_TRUE(errorBoxes.empty()) << errorBoxes[0].text.toStdString();
    ASSERT_FALSE(form->isVisible()) << "Finish ends the program";
  }

  std::vector<history::Record> Records() const {
    const std::optional<history::Reader> h = history::OpenForReading(HistoryPath().toStdString());
    return h ? h->List() : std::vector<history::Record>{};
  }

  static std::string Bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
  }
  static void Write(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
  }

  std::string offsetShown;
  std::string gainShown;
  std::function<void()> beforeFinish;  ///< what happens on the Save page before Finish
};

TEST_F(FinishRecordTest, TwoRunsToOneFileGiveTwoRecordsAndTheFirstFileBack) {
  const QString path = Scratch("board 0.bin");
  Calibrate(0.006, -140, path);
  const std::string first = Bytes(path);
  ASSERT_EQ(first.size(), calib::kCalFileBytes);
  const calib::Coefficients firstCoefficients = Coefficients();

  const Measurement fiveVolts{.range = 3, .differential = true, .low = "-4.75", .high = "4.75"};
  Calibrate(-0.003, 60, path, fiveVolts);
  const std::string second = Bytes(path);
  ASSERT_NE(second, first);
  EXPECT_TRUE(warningBoxes.empty()) << "a history that works shows nothing new";

  const std::vector<history::Record> records = Records();
  ASSERT_EQ(records.size(), 2u);
  const history::Record& older = records[1];
  const history::Record& newer = records[0];
  EXPECT_EQ(older.sha256, history::Sha256Hex(first));
  EXPECT_EQ(older.calOffset, firstCoefficients.CalOffset);
  EXPECT_EQ(older.calGain, firstCoefficients.CalGain);
  EXPECT_FALSE(older.replaced);
  EXPECT_EQ(older.rangeIndex, 1);
  EXPECT_EQ(older.rangeCaption, "\u00B110 Volts");
  EXPECT_FALSE(older.differential);

  // The second run: everything the wizard used, and the first file as the one it replaced.
  EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                  .match(QString::fromStdString(newer.time))
                  .hasMatch())
      << newer.time;
  EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$")
                  .match(QString::fromStdString(newer.version))
                  .hasMatch())
      << newer.version;
  EXPECT_EQ(newer.boardIndex, -3);
  EXPECT_EQ(newer.productId, 0x8040u);
  EXPECT_EQ(newer.boardName, "TR-340");
  EXPECT_EQ(newer.rangeIndex, 3);
  EXPECT_EQ(newer.rangeCaption, "\u00B15 Volts");
  EXPECT_TRUE(newer.differential);
  EXPECT_EQ(newer.offsetExpected, "-4.75");
  EXPECT_EQ(newer.offsetObserved, offsetShown);
  EXPECT_EQ(newer.gainExpected, "4.75");
  EXPECT_EQ(newer.gainObserved, gainShown);
  EXPECT_EQ(newer.calOffset, Coefficients().CalOffset);
  EXPECT_EQ(newer.calGain, Coefficients().CalGain);
  EXPECT_EQ(newer.file, QFileInfo(path).absoluteFilePath().toStdString());
  EXPECT_EQ(newer.sha256, history::Sha256Hex(second));
  ASSERT_TRUE(newer.replaced);
  EXPECT_EQ(newer.replaced->sha256, older.sha256);
  EXPECT_EQ(newer.replaced->bytes, static_cast<std::int64_t>(calib::kCalFileBytes));

  const QString back = Scratch("back.bin");
  const history_cli::Output restored =
      history_cli::Run({"restore", "--replaced", std::to_string(newer.id), back.toStdString()});
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_TRUE(Bytes(back) == first) << "restore --replaced gives back the first file";
}

// The coefficients belong to the range selected last, whatever the list shows at Finish.
TEST_F(FinishRecordTest, ARunWithTheListEmptiedRecordsTheRangeItWasMeasuredIn) {
  Calibrate(0.004, -120, Scratch("cal.bin"),
            {.range = 5, .low = "-1.9", .high = "1.9", .emptyTheList = true});
  ASSERT_TRUE(RangeList()->selectedItems().isEmpty());
  const std::vector<history::Record> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].rangeIndex, 5);
  EXPECT_EQ(records[0].rangeCaption, "\u00B12 Volts");
}

// The board recorded is the one found, by the reserved index or in the device dialog, even when
// it no longer answers its name query at Finish.
TEST_F(FinishRecordTest, ABoardThatStopsAnsweringIsRecordedAsItWasFound) {
  struct Case {
    const char* what;
    bool reservedAnswers;
    int index;
    std::uint32_t productId;
    std::string name;
    std::int32_t deviceIndex;
  };
  const Case cases[] = {
      {"found by the reserved index", true, 0, 0x8150, "TR-360 on the bench", -3},
      {"chosen in the device dialog", false, 2, 0x8041, "TR-340 rev B", 2},
  };
  beforeFinish = [this] {
    for (int i = 0; i < korvex_sim::kBoards; ++i)
      korvex_sim::InjectFault(i, korvex_sim::Operation::QueryDeviceInfo, 9);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bench = korvex_sim::BenchConfig{};
    bench.reservedAnswers = c.reservedAnswers;
    korvex_sim::BoardConfig& board = bench.boards[c.index];
    board.present = true;
    board.productId = c.productId;
    board.name = c.name;
    if (!c.reservedAnswers) {
      WhenModal<TDetectForm>([this, &c](TDetectForm& d) {
        ClickRow(FindControl<QListWidget>(d, "DeviceList"), c.index);
        Click(FindControl<QPushButton>(d, "GoButton"));
      });
    }
    Calibrate(0.0, 0.0, Scratch(QString("%1.bin").arg(c.index)));
    const std::vector<history::Record> records = Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].boardIndex, c.deviceIndex);
    EXPECT_EQ(records[0].productId, c.productId);
    EXPECT_EQ(records[0].boardName, c.name);
  }
}

// The record an auditor asks for, from a real Finish: who, where and with what, the raw counts
// behind the points, as found (from the file replaced, else the board's previous record) and as
// left, and when the next calibration is due.
TEST_F(FinishRecordTest, TheRecordSaysWhoWhereWithWhatAndAsFoundAndAsLeft) {
  ASSERT_EQ(history_cli::Run({"station", "--reference", "calibrator 7, certificate 456"}).status,
            0);
  // The simulated board's raw count at `volts` in "±10 Volts": no noise, rounded half away.
  const auto raw = [](double volts, double gainError, double offsetError) {
    return static_cast<std::uint16_t>(
        std::round((volts * 3276.8 + 32768) * (1 + gainError) + offsetError));
  };
  const QString path = Scratch("board 0.bin");
  Calibrate(0.006, -140, path);
  const std::string first = Bytes(path);
  Calibrate(-0.003, 60, path);  // over the first file
  const std::string second = Bytes(path);
  Calibrate(0.001, 20, Scratch("elsewhere.bin"));  // a new file: the previous record's table

  const std::vector<history::Record> records = Records();
  ASSERT_EQ(records.size(), 3u);
  const history::Record& r = records[2];
  EXPECT_EQ(r.offsetCount, raw(-9.5, 0.006, -140));
  EXPECT_EQ(r.gainCount, raw(9.5, 0.006, -140));
  EXPECT_EQ(r.operatorLogin, history::CurrentOperator().login);
  EXPECT_EQ(r.stationName, history::HostName());
  EXPECT_EQ(r.stationId.size(), 36u);
  EXPECT_EQ(r.reference, "calibrator 7, certificate 456");
  EXPECT_EQ(r.due, history::DueDate(r.time, 365));
  EXPECT_FALSE(r.asFound) << "nothing was known of this board before";
  const double count = 20.0 / 65536;  // volts per count of "±10 Volts"
  ASSERT_TRUE(r.gainAsLeft && r.offsetAsLeft);
  EXPECT_NEAR(*r.gainAsLeft, 9.5, count);
  EXPECT_NEAR(*r.offsetAsLeft, -9.5, 20 * count) << "the residue the method leaves";

  const history::Record& overFirst = records[1];
  ASSERT_TRUE(overFirst.asFound);
  EXPECT_EQ(overFirst.asFound->source, "replaced");
  EXPECT_EQ(overFirst.asFound->sha256, history::Sha256Hex(first));
  ASSERT_TRUE(overFirst.gainAsFound);
  EXPECT_GT(std::abs(*overFirst.gainAsFound - 9.5), 10 * count)
      << "the first board's table read this board wrongly";
  EXPECT_NEAR(*overFirst.gainAsLeft, 9.5, count);

  const history::Record& elsewhere = records[0];
  ASSERT_TRUE(elsewhere.asFound);
  EXPECT_EQ(elsewhere.asFound->source, "previous");
  EXPECT_EQ(elsewhere.asFound->sha256, history::Sha256Hex(second));
  EXPECT_TRUE(history::OpenForReading(HistoryPath().toStdString())->Verify().problems.empty());
}

TEST_F(FinishRecordTest, ATypedNameOverAnotherFileKeepsThatFilesBytes) {
  const QString path = Scratch("notes.txt");
  const std::string notes = "Lab notes, week 51\n\nboard 0 drifts \xb1 2 counts\n";
  Write(path, notes);
  Calibrate(0.004, -120, path);
  EXPECT_EQ(QFileInfo(path).size(), static_cast<qint64>(calib::kCalFileBytes));
  const std::vector<history::Record> records = Records();
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(records[0].replaced);
  EXPECT_EQ(records[0].replaced->bytes, static_cast<std::int64_t>(notes.size()));
  const std::optional<history::Reader> h = history::OpenForReading(HistoryPath().toStdString());
  EXPECT_EQ(h->Content(records[0].replaced->sha256), notes);
}

// Each way the history can fail: the file is written all the same, a warning names the path
// and the reason, and the wizard closes as usual.
class FailingHistory : public FinishRecordTest {
 protected:
  void ExpectSavedButNotRecorded(const QString& reason) {
    const QString path = Scratch("cal.bin");
    Calibrate(0.004, -120, path);
    calib::CalTable table{};
    calib::FormCalTable(Coefficients(), table);
    EXPECT_TRUE(Bytes(path) == calib::EncodeCalTable(table)) << "the file is written as ever";
    ASSERT_EQ(warningBoxes.size(), 1u);
    const QString text = warningBoxes[0].text;
    EXPECT_TRUE(text.startsWith("The calibration was saved to " +
                                QFileInfo(path).absoluteFilePath() +
                                ", but it was not recorded in the calibration history."))
        << text.toStdString();
    EXPECT_TRUE(text.contains("History " + HistoryPath() + ": " + reason)) << text.toStdString();
    EXPECT_EQ(warningBoxes[0].title, "ui_tests");
  }
};

TEST_F(FailingHistory, ReadOnlyFolder) {
  {
    const history::testing::ReadOnlyFolder readOnly(
        QFileInfo(HistoryPath()).absolutePath().toStdString());
    if (!readOnly.Made()) GTEST_SKIP() << "root, and no immutable folders here";
    ExpectSavedButNotRecorded(::geteuid() == 0 ? "Operation not permitted" : "Permission denied");
  }
  EXPECT_FALSE(QFileInfo::exists(HistoryPath()));
}

// Never replaced nor deleted: it may be the user's.
TEST_F(FailingHistory, FileThatIsNotADatabaseIsLeftAsItIs) {
  const std::string notes = "my own notes, not a history\n";
  Write(HistoryPath(), notes);
  ExpectSavedButNotRecorded("file is not a database");
  EXPECT_EQ(Bytes(HistoryPath()), notes);
  EXPECT_EQ(QDir(QFileInfo(HistoryPath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
            QStringList{"history.sqlite3"});
}

TEST_F(FailingHistory, DatabaseLockedPastTheTimeout) {
  history::OpenForRecording(HistoryPath().toStdString());
  SQLite::Database holder(HistoryPath().toStdString(), SQLite::OPEN_READWRITE);
  holder.exec("BEGIN EXCLUSIVE");
  SetHistoryBusyTimeoutForTesting(std::chrono::milliseconds(100));
  ExpectSavedButNotRecorded("database is locked");
  SetHistoryBusyTimeoutForTesting(history::kBusyTimeout);
  holder.exec("ROLLBACK");
  EXPECT_TRUE(Records().empty());
}

// Another program's database in WAL mode, still open: refused, and its -wal and -shm, its
// journal mode and its size stay as they were.
TEST_F(FailingHistory, AnotherProgramsDatabaseIsLeftByteForByte) {
  const std::string path = HistoryPath().toStdString();
  SQLite::Database other(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  other.exec(
      "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
      " CREATE TABLE notes (text); INSERT INTO notes VALUES ('week 51')");
  const QString folder = QFileInfo(HistoryPath()).absolutePath();
  std::map<QString, std::string> before;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
    before[name] = Bytes(folder + "/" + name);
  ExpectSavedButNotRecorded("not a calibration history: another program's database in WAL mode");
  std::map<QString, std::string> after;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
    after[name] = Bytes(folder + "/" + name);
  EXPECT_TRUE(after == before) << "every file as it was";
  EXPECT_EQ(other.execAndGet("PRAGMA journal_mode").getString(), "wal");
}

// Finish alone sets a damaged history aside: the run is recorded into a new one, and the
// warning says where the old one went and how its records may be got back.
TEST_F(FinishRecordTest, ADamagedHistoryIsSetAsideAndTheRunRecordedInANewOne) {
  history::testing::MakeDamagedHistory(HistoryPath().toStdString());
  const std::string damaged = Bytes(HistoryPath());
  Calibrate(0.004, -120, Scratch("cal.bin"));
  ASSERT_EQ(Records().size(), 1u) << "the run, in a new history";
  const QStringList aside = QDir(QFileInfo(HistoryPath()).absolutePath())
                                .entryList({"history.sqlite3.damaged-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  const QString asidePath = QFileInfo(HistoryPath()).absolutePath() + "/" + aside[0];
  EXPECT_TRUE(Bytes(asidePath) == damaged) << "set aside byte for byte";
  ASSERT_EQ(warningBoxes.size(), 1u);
  EXPECT_EQ(warningBoxes[0].text,
            "The calibration history " + HistoryPath() + " was damaged. It was set aside as " +
                asidePath +
                ", and a new history was started, in which the calibration is recorded. "
                "\"sqlite3 " +
                asidePath + " .recover\" may get its records back.");
}

// What Finish replaces is kept, or the user is told, after the save.
TEST_F(FinishRecordTest, AReplacedFileThatCannotBeKeptIsSaidAfterTheSave) {
  struct Case {
    const char* what;
    std::function<void(const QString&)> make;
    QString reason;
  };
  const Case cases[] = {
      {"larger than the history keeps",
       [](const QString& path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         ASSERT_TRUE(file.resize(qint64{65} << 20));
       },
       "it is larger than 64 MiB"},
      {"unreadable",
       [](const QString& path) {
         Write(path, "notes");
         ASSERT_TRUE(QFile::setPermissions(path, QFile::WriteOwner));
       },
       "cannot open: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "unreadable" && ::geteuid() == 0) continue;  // root reads it
    warningBoxes.clear();
    const QString path = Scratch(QString(c.what) + ".bin");
    c.make(path);
    Calibrate(0.004, -120, path);
    EXPECT_EQ(QFileInfo(path).size(), static_cast<qint64>(calib::kCalFileBytes)) << "saved";
    ASSERT_EQ(warningBoxes.size(), 1u);
    EXPECT_EQ(
        warningBoxes[0].text,
        "The calibration was saved to " + QFileInfo(path).absoluteFilePath() +
            ", but the file it replaced was not kept in the calibration history: " + c.reason);
    ASSERT_FALSE(Records().empty());
    EXPECT_FALSE(Records()[0].replaced) << "recorded all the same, without it";
  }
}

// With a lab set, Finish starts the sync detached and closes: the program runs in another
// session, reads and writes /dev/null, is no child of the wizard's, and may take as long as it
// likes. Without one, nothing is started.
TEST_F(FinishRecordTest, WithALabSetFinishStartsTheSyncDetachedAndWithoutNoneStarts) {
  const QString report = Scratch("sync-report");
  const QString release = Scratch("sync-release");
  ASSERT_EQ(::mkfifo(release.toLocal8Bit().constData(), 0600), 0);
  const QString program = Scratch("fake-sync.sh");
  // Reports what it was given, then waits until the test lets it go: a Finish that waited for
  // it would never close.
  const std::string to = report.toStdString();
  const std::string script =
      "#!/bin/sh\n"
      "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
      "set -- \"$@\" $(cat /proc/$$/stat)\n"
      "{ echo \"args $1\"; echo \"pid $2 ppid $5 session $7\"; echo \"$fds\";\n"
      "  echo \"history $SYSTEMCAL_HISTORY\"; } > '" +
      to + ".part' && mv '" + to + ".part' '" + to + "'\nread line < '" + release.toStdString() +
      "'\n";
  Write(program, script);
  ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
  SetSyncProgramForTesting(program.toStdString());
  const int before = SyncsStartedForTesting();

  Calibrate(0.004, -120, Scratch("no-lab.bin"));
  EXPECT_EQ(SyncsStartedForTesting(), before) << "no lab, no process";

  qputenv("SYSTEMCAL_LAB", "host=/nowhere dbname=lab");
  Calibrate(0.004, -120, Scratch("lab.bin"));
  qunsetenv("SYSTEMCAL_LAB");
  EXPECT_EQ(SyncsStartedForTesting(), before + 1);
  QStringList lines;
  for (int wait = 0; wait < 1000 && lines.isEmpty(); ++wait) {
    QFile file(report);
    if (file.open(QIODevice::ReadOnly))
      lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    else
      ::usleep(10000);
  }
  // Let it end, whatever the checks find.
  {
    QFile fifo(release);
    if (fifo.open(QIODevice::WriteOnly)) fifo.write("\n");
  }
  SetSyncProgramForTesting({});
  ASSERT_EQ(lines.size(), 6) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0].toStdString(), "args sync");
  const QStringList ids = lines[1].split(' ');
  ASSERT_EQ(ids.size(), 6);
  EXPECT_NE(ids[5].toLongLong(), static_cast<long long>(::getsid(0))) << "a session of its own";
  EXPECT_NE(ids[3].toLongLong(), static_cast<long long>(::getpid())) << "no child of ours";
  for (int fd = 2; fd <= 4; ++fd) EXPECT_EQ(lines[fd].toStdString(), "/dev/null");
  EXPECT_EQ(lines[5], "history " + HistoryPath());
  // The process in between is reaped: none of our children is left a zombie.
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QStringList fields = QString::fromUtf8(stat.readAll()).split(' ');
    if (fields.size() > 3 && fields[3].toLongLong() == ::getpid()) {
      EXPECT_NE(fields[2], "Z") << "zombie " << entry.toStdString();
    }
  }
}

}  // namespace
}  // namespace ui::testing
