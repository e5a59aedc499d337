// What Finish checks before it touches anything: a calibration that looks wrong is asked about
// (No leaves the wizard on the Save page with nothing written and nothing recorded), and the
// calibration history itself is never written over.
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calib/cal_file.h"
#include "calib/table_analysis.h"
#include "calib/table_warnings.h"
#include "history/history.h"
#include "history/sha256.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

class FinishChecks : public WizardFlowTest {
 protected:
  // One calibration on +-10 V, the points typed as given at -9.5 V and 9.5 V applied, then the
  // Save page with `path` in its field.
  void MeasureAndName(const char* offsetTyped, const char* gainTyped, const QString& path) {
    Open();
    GoTo(Page::Offset);
    Apply(-9.5);
    Type(Edit("OffsetExpectedEdit"), offsetTyped);
    Next();
    ASSERT_EQ(form->CurrentPage(), Page::Gain);
    Apply(9.5);
    Type(Edit("GainExpectedEdit"), gainTyped);
    Next();
    ASSERT_EQ(form->CurrentPage(), Page::Confirm);
    Next();
    ASSERT_EQ(form->CurrentPage(), Page::Save);
    Edit("CalFileEdit")->setText(path);
  }

  // The warnings the inspector gives the table of the coefficients measured.
  std::vector<calib::TableWarning> Warnings() const {
    auto table = std::make_unique<calib::CalTable>();
    calib::FormCalTable(Coefficients(), *table);
    return calib::TableWarnings(*table, calib::AnalyseTable(*table));
  }

  std::vector<history::Record> Records() const {
    const std::optional<history::Reader> h = history::OpenForReading(HistoryPath().toStdString());
    return h ? h->List() : std::vector<history::Record>{};
  }

  static QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  // Still on the Save page, as the user left it.
  void ExpectStillOnTheSavePage(const QString& path) {
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->CurrentPage(), Page::Save);
    EXPECT_EQ(Button("NextButton")->text(), "Fi&nish");
    EXPECT_EQ(Edit("CalFileEdit")->text(), path);
  }
};

struct QuestionCase {
  const char* what;
  double gainError;  ///< the board's
  const char* offsetTyped;
  const char* gainTyped;
  QStringList warnings;  ///< the codes the table draws
  QStringList points;    ///< the points' warnings, "point code"
  bool asked;
};

// A calibration whose points or table draw a warning is asked about first, with every sentence
// of the points' and then of the table's; a sound run writes as it always did.
TEST_F(FinishChecks, AWrongCalibrationIsAskedAboutBeforeAnythingIsTouched) {
  const QuestionCase cases[] = {
      {"a wrong offset: -8.0 typed at -9.5 V",
       0.0,
       "-8.0",
       "9.5",
       {"offset"},
       {"offset farFromReading", "gain farFromReading"},
       true},
      {"a wrong gain: 7.0 typed at 9.5 V",
       0.0,
       "-9.5",
       "7.0",
       {"gain"},
       {"gain farFromReading"},
       true},
      {"both: the offset's Expected left at 0.0",
       0.0,
       "0.0",
       "9.5",
       {"gain", "offset"},
       {"offset farFromReading", "gain farFromReading", "both pointsTooClose"},
       true},
      // The table clips only a little, and would ask nothing; the gain point is what asks.
      {"a board reading 6 % low",
       -0.06,
       "-9.5",
       "9.5",
       {"clippedHigh"},
       {"gain farFromReading"},
       true},
      {"a sound run", 0.004, "-9.5", "9.5", {}, {}, false},
  };
  const QByteArray old = "the file the run would replace\n";
  int run = 0;
  for (const QuestionCase& c : cases) {
    SCOPED_TRACE(c.what);
    bench.boards[0].gainError = c.gainError;
    questionBoxes.clear();
    answerYes = false;
    const QString path = Scratch(QString("cal-%1.bin").arg(run++));
    Write(path, old);
    MeasureAndName(c.offsetTyped, c.gainTyped, path);

    const std::vector<calib::TableWarning> warnings = Warnings();
    QStringList codes;
    QString tableSentences;
    for (const calib::TableWarning& w : warnings) {
      codes << QString::fromStdString(w.code);
      tableSentences += "\n" + QString::fromStdString(w.text);
    }
    ASSERT_EQ(codes, c.warnings) << "the case is what it says";

    const bool historyExisted = QFileInfo::exists(HistoryPath());
    const QByteArray historyBefore = Bytes(HistoryPath());
    Next();  // Finish
    QStringList points;
    QString sentences;
    for (const calib::PointWarning& w : form->AskedWarnings()) {
      if (w.point == "table") continue;
      points << QString::fromStdString(w.point + " " + w.code);
      sentences += "\n" + QString::fromStdString(w.text);
    }
    EXPECT_EQ(points, c.points);
    if (c.asked) {
      ASSERT_EQ(questionBoxes.size(), 1u);
      EXPECT_EQ(questionBoxes[0].title, "ui_tests");
      EXPECT_EQ(questionBoxes[0].text, "This calibration looks wrong:\n" + sentences +
                                           tableSentences + "\n\nSave it anyway?");
      // No: nothing written, nothing kept, not even the history made.
      ExpectStillOnTheSavePage(path);
      EXPECT_EQ(Bytes(path), old);
      EXPECT_EQ(QFileInfo::exists(HistoryPath()), historyExisted) << "the history was made";
      EXPECT_EQ(Bytes(HistoryPath()), historyBefore) << "the history was written";
      EXPECT_TRUE(errorBoxes.empty());
      EXPECT_TRUE(warningBoxes.empty());

      // Yes goes on as Finish always did.
      answerYes = true;
      Next();
      EXPECT_EQ(questionBoxes.size(), 2u);
    } else {
      EXPECT_TRUE(questionBoxes.empty()) << questionBoxes[0].text.toStdString();
    }
    EXPECT_FALSE(form->isVisible()) << "Finish ends the program";
    const QByteArray written = Bytes(path);
    EXPECT_EQ(written.size(), static_cast<qsizetype>(calib::kCalFileBytes));
    const std::vector<history::Record> records = Records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(run));
    EXPECT_EQ(records[0].sha256, history::Sha256Hex(written.toStdString()));
    ASSERT_TRUE(records[0].replaced);
    EXPECT_EQ(records[0].replaced->bytes, old.size());
    form.reset();
  }
}

// Named as the calibration file, by its own name or through a link, the history would be
// replaced by the table, and one not made yet would be made and then replaced: Finish refuses
// it as a file that cannot be written, after the question and before the history is opened.
TEST_F(FinishChecks, TheHistoryIsNeverWrittenOver) {
  // Not made yet, it would be made under that name and then replaced.
  const QString spelledOtherwise = QFileInfo(HistoryPath()).absolutePath() + "/./history.sqlite3";
  for (const QString& path : {HistoryPath(), spelledOtherwise}) {
    SCOPED_TRACE(path.toStdString());
    errorBoxes.clear();
    MeasureAndName("-9.5", "9.5", path);
    Next();  // Finish
    ASSERT_EQ(errorBoxes.size(), 1u);
    EXPECT_EQ(errorBoxes[0].text, "Cannot create file " + path + ".");
    ExpectStillOnTheSavePage(path);
    EXPECT_FALSE(QFileInfo::exists(HistoryPath()));
    form.reset();
  }

  history::OpenForRecording(HistoryPath().toStdString());
  const QByteArray history = Bytes(HistoryPath());
  ASSERT_FALSE(history.isEmpty());
  const QString symlink = Scratch("linked.bin");
  const QString hardlink = Scratch("hard.bin");
  ASSERT_TRUE(QFile::link(HistoryPath(), symlink));
  ASSERT_EQ(
      ::link(QFile::encodeName(HistoryPath()).constData(), QFile::encodeName(hardlink).constData()),
      0);
  struct Case {
    const char* what;
    QString path;
    const char* offsetTyped;  ///< "0.0" makes a calibration that is asked about
  };
  const Case cases[] = {
      {"its own name", HistoryPath(), "-9.5"},
      {"a symbolic link to it", symlink, "-9.5"},
      {"a hard link to it", hardlink, "-9.5"},
      {"a wrong calibration, saved anyway", HistoryPath(), "0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errorBoxes.clear();
    questionBoxes.clear();
    answerYes = true;
    MeasureAndName(c.offsetTyped, "9.5", c.path);
    Next();  // Finish
    EXPECT_EQ(questionBoxes.size(), c.offsetTyped == std::string("0.0") ? 1u : 0u);
    ASSERT_EQ(errorBoxes.size(), 1u);
    EXPECT_EQ(errorBoxes[0].text, "Cannot create file " + c.path + ".");
    ExpectStillOnTheSavePage(c.path);
    EXPECT_EQ(Bytes(HistoryPath()), history) << "the history as it was";
    EXPECT_FALSE(QFileInfo::exists(HistoryPath() + "-journal"));
    form.reset();
  }
  EXPECT_TRUE(Records().empty());
}

}  // namespace
}  // namespace ui::testing
