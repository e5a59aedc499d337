#include "tools/walkthrough/walkthrough.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "calib/number_text.h"
#include "calib/ranges.h"
#include "device/korvex.h"
#include "history/absolute_path.h"
#include "history/history.h"
#include "history/location.h"
#include "simulator/control.h"
#include "tools/report/history_report.h"
#include "tools/walkthrough/accuracy.h"
#include "ui/UnitSystemCal.h"
#include "ui/find_control.h"
#include "ui/framework.h"

namespace walkthrough {

namespace {

constexpr int kBoard = 0;

void Fail(const std::string& what) {
  throw std::runtime_error("walkthrough: " + what);
}

// `name` in the output folder, the folder as given: made absolute, but never normalised as
// text (as QDir does), so that "ln/../sub" is the folder the system finds there.
QString InFolder(const QString& folder, const QString& name) {
  QString path = folder;
  if (!QDir::isAbsolutePath(path)) {
    path = QDir::currentPath();
    if (!path.endsWith('/')) path += '/';
    path += folder;
  }
  if (!path.endsWith('/')) path += '/';
  return path + name;
}

// Puts `text` into `edit` as a person does: typed where every character has a key, else pasted,
// as a name with a line break, an escape or a letter beyond ASCII is. QTest can type only
// printable ASCII.
void Enter(QLineEdit* edit, const QString& text) {
  const bool typeable = std::all_of(
      text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
  if (typeable) {
    QTest::keyClicks(edit, text);
  } else {
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  }
  if (edit->text() != text)
    Fail("the field " + edit->objectName().toStdString() + " did not take the text");
}

korvex_sim::BenchConfig BoardWithKnownErrors(const Options& o) {
  korvex_sim::BenchConfig bench = korvex_sim::DefaultBench();
  korvex_sim::BoardConfig& board = bench.boards[kBoard];
  board.present = true;
  board.gainError = o.gainError;
  board.offsetError = o.offsetError;
  board.offsetErrorDiff = o.offsetError;
  board.noise = o.noise;
  board.gainErrorByRange = {};
  board.offsetErrorByRange = {};
  bench.seed = o.seed;
  bench.reservedAnswers = true;
  return bench;
}

// Drives the wizard the way a person at the bench does: buttons, the list, the keyboard, and
// a look at the reading only after it has refreshed.
class Driver {
 public:
  Driver(const Options& options, Result& result)
      : o_(options), r_(result), boxes_(options.saveAnyway) {
    WatchWizard();
  }

  void Walk() {
    Expect(ui::Page::Overview);
    Shot("1-overview");
    NextTo(ui::Page::Range);
    PickRange();
    Shot("2-range");
    NextTo(ui::Page::Offset);
    r_.offsetPoint = Measure(
        {form_.Calibration().OffsetTarget(), o_.applyOffset, o_.typeOffset, o_.leaveUntyped},
        Edit("OffsetExpectedEdit"), Edit("OffsetObservedEdit"), "3-offset");
    NextTo(ui::Page::Gain);
    r_.gainPoint = Measure({form_.Calibration().GainTarget(), o_.applyGain, o_.typeGain, false},
                           Edit("GainExpectedEdit"), Edit("GainObservedEdit"), "4-gain");
    NextTo(ui::Page::Confirm);
    // Pictured as a person sees it, after a real tick of the timer; otherwise by the tick run at
    // once, so that many walks in one process stay quick.
    if (o_.screenshots) {
      WaitForReading();
    } else {
      form_.AcqTimeTimer();
    }
    Shot("5-confirm");
    NextTo(ui::Page::Save);
    const QString file = InFolder(o_.outDir, "calibration.bin");
    QLineEdit* name = Edit("CalFileEdit");
    name->setFocus();
    name->clear();
    Enter(name, file);
    if (!o_.asset.isEmpty()) {
      QLineEdit* asset = Edit("AssetTagEdit");
      asset->setFocus();
      Enter(asset, o_.asset);
    }
    Shot("6-save");
    r_.calOffset = form_.Calibration().coefficients.CalOffset;
    r_.calGain = form_.Calibration().coefficients.CalGain;
    Press(Control<QPushButton>("NextButton"));  // Finish
    if (!boxes_.question.isEmpty() && !o_.saveAnyway)
      throw Declined(
          "walkthrough: Finish asked before saving a calibration that looks wrong, and was "
          "answered No (--save-anyway saves it):\n" +
              boxes_.question.toStdString(),
          form_.AskedWarnings());
    r_.question = boxes_.question;
    if (!boxes_.errors.isEmpty())
      Fail("Finish showed an error box: " + boxes_.errors.toStdString());
    r_.historyWarning = boxes_.warnings;
    if (form_.isVisible()) Fail("the wizard did not end after Finish");
    if (QFileInfo(file).size() != 131072) Fail("no complete calibration file was written");
    r_.file = file;
  }

 private:
  // Error, warning and question boxes are collected instead of shown while the driver lives,
  // however the walk ends: the hooks go with the collector, which is built before anything can
  // fail. A question is answered as the options say.
  struct CollectedBoxes {
    explicit CollectedBoxes(bool answerYes) {
      ui::SetErrorBoxHookForTesting(
          [this](const QString&, const QString& text) { errors += text; });
      ui::SetWarningBoxHookForTesting(
          [this](const QString&, const QString& text) { warnings += text; });
      ui::SetQuestionBoxHookForTesting([this, answerYes](const QString&, const QString& text) {
        question += text;
        return answerYes;
      });
    }
    ~CollectedBoxes() {
      ui::SetErrorBoxHookForTesting(nullptr);
      ui::SetWarningBoxHookForTesting(nullptr);
      ui::SetQuestionBoxHookForTesting(nullptr);
    }
    CollectedBoxes(const CollectedBoxes&) = delete;
    CollectedBoxes& operator=(const CollectedBoxes&) = delete;
    QString errors;
    QString warnings;
    QString question;
  };

  // Every real tick of the reading is counted. The program's entry starts the wizard the same
  // way.
  void WatchWizard() {
    QObject::connect(Control<QTimer>("AcqTime"), &QTimer::timeout, [this] { ++ticks_; });
    form_.FormCreate();
    if (form_.TerminateRequested()) Fail("the wizard found no board");
    form_.show();
  }

  template <typename Widget>
  Widget* Control(const char* name) const {
    return ui::FindControl<Widget>(form_, name);
  }
  QLineEdit* Edit(const char* name) const { return Control<QLineEdit>(name); }

  void Expect(ui::Page page) {
    if (form_.CurrentPage() != page)
      Fail("expected page " + std::to_string(static_cast<int>(page)) + ", the wizard shows " +
           std::to_string(static_cast<int>(form_.CurrentPage())));
  }

  void Press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  void NextTo(ui::Page page) {
    Press(Control<QPushButton>("NextButton"));
    Expect(page);
  }

  void PickRange() {
    auto* list = Control<QListWidget>("RangeList");
    const QRect item = list->visualItemRect(list->item(o_.range));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    if (list->currentRow() != o_.range) Fail("the range list did not take the click");
    QTest::mouseClick(Control<QRadioButton>(o_.differential ? "DifRadio" : "SERadio"),
                      Qt::LeftButton);
  }

  struct PointToTake {
    const std::string& target;  ///< the page's suggested input
    const std::string& apply;   ///< empty: the target
    const std::string& type;    ///< empty: the input applied
    bool leaveUntyped;
  };

  // Applies the point's input, lets the page take its readings and types the value, or leaves
  // the field as it is.
  MeasuredPoint Measure(const PointToTake& point, QLineEdit* expected, QLineEdit* observed,
                        const char* shot) {
    MeasuredPoint p;
    const std::string& applied = point.apply.empty() ? point.target : point.apply;
    const std::optional<long double> volts = calib::ParseNumber(applied);
    if (!volts) Fail("the input \"" + applied + "\" is not a number");
    p.appliedVolts = static_cast<double>(*volts);
    korvex_sim::SetInputVolts(p.appliedVolts);
    TakeReadings();
    if (point.leaveUntyped) {
      p.typed = expected->text().toStdString();
    } else {
      p.typed = point.type.empty() ? applied : point.type;
      expected->setFocus();
      expected->selectAll();
      QTest::keyClicks(expected, QString::fromStdString(p.typed));
    }
    p.shown = observed->text().toStdString();
    const calib::RangeParams range = form_.Calibration().Range();
    p.expectedCount = p.appliedVolts * range.CountsPerVolt + (range.Bipolar ? 32768.0 : 0.0);
    Shot(shot);
    return p;
  }

  // The page's readings, as many as it keeps, each by the reading's tick run at once as the enter
  // steps run it: the 2 s they take a person pass in no time.
  void TakeReadings() {
    for (int k = 0; k < calib::kReadingsKept; ++k) form_.AcqTimeTimer();
  }

  // A person looks at the reading after it has refreshed: wait for a real tick of the timer.
  void WaitForReading() {
    const int before = ticks_;
    if (!QTest::qWaitFor([&] { return ticks_ > before; }, 2000))
      Fail("the reading did not refresh");
  }

  void Shot(const char* name) {
    if (!o_.screenshots) return;
    const QString path = InFolder(o_.outDir, QString(name) + ".png");
    if (!form_.grab().save(path)) Fail("cannot save " + path.toStdString());
    r_.screenshots.push_back(path);
  }

  const Options& o_;
  Result& r_;
  CollectedBoxes boxes_;
  ui::TMainForm form_;
  int ticks_ = 0;
};

// The walkthrough's calibration is a trial: unless SYSTEMCAL_HISTORY names a history, it goes
// into one in the output folder, never into the user's own. Only for the run, so that another
// run in the same process chooses afresh.
class HistoryForTheRun {
 public:
  explicit HistoryForTheRun(const Options& o)
      : chosen_(qEnvironmentVariableIsEmpty(history::kHistoryVariable)) {
    if (chosen_)
      qputenv(history::kHistoryVariable, InFolder(o.outDir, "history.sqlite3").toLocal8Bit());
  }
  ~HistoryForTheRun() {
    if (chosen_) qunsetenv(history::kHistoryVariable);
  }
  HistoryForTheRun(const HistoryForTheRun&) = delete;
  HistoryForTheRun& operator=(const HistoryForTheRun&) = delete;
  QString Path() const { return qEnvironmentVariable(history::kHistoryVariable); }

 private:
  bool chosen_;
};

std::uint16_t Read(std::int32_t index) {
  std::uint16_t buffer[128] = {};
  const std::uint32_t status = ADC_GetScan(index, buffer);
  if (status != 0) Fail("ADC_GetScan failed with status " + std::to_string(status));
  return buffer[0];
}

void SetCal(std::int32_t index, const std::string& text) {
  const std::uint32_t status = ADC_SetCal(index, text.c_str());
  if (status != 0) Fail("ADC_SetCal(" + text + ") failed with status " + std::to_string(status));
}

// The input across the whole range, ends included; each point read raw and then calibrated.
void Sweep(const Options& o, Result& r) {
  const calib::RangeParams range = calib::RangeParamsFor(o.range);
  const double low = calib::CountsToVolts(range, 0);
  const double high = calib::CountsToVolts(range, 65535);
  const double zeroCount = range.Bipolar ? 32768.0 : 0.0;
  r.sweep.resize(static_cast<std::size_t>(o.sweepPoints));
  for (int pass = 0; pass < 2; ++pass) {
    SetCal(kBoard, pass == 0 ? ":1TO1:" : r.file.toStdString());
    for (int k = 0; k < o.sweepPoints; ++k) {
      SweepPoint& p = r.sweep[static_cast<std::size_t>(k)];
      p.volts = low + (high - low) * k / (o.sweepPoints - 1);
      p.idealCount = p.volts * range.CountsPerVolt + zeroCount;
      korvex_sim::SetInputVolts(p.volts);
      (pass == 0 ? p.raw : p.corrected) = Read(kBoard);
    }
  }
  for (SweepPoint& p : r.sweep) {
    p.clipped = p.raw == 0 || p.raw == 65535;
    if (p.clipped) continue;
    r.maxErrorAfter = std::max(r.maxErrorAfter, std::fabs(p.Error()));
    r.maxErrorBefore = std::max(r.maxErrorBefore, std::fabs(p.RawError()));
  }
  // The two measurement points, read back through the file.
  for (MeasuredPoint* m : {&r.offsetPoint, &r.gainPoint}) {
    korvex_sim::SetInputVolts(m->appliedVolts);
    m->corrected = Read(kBoard);
    SetCal(kBoard, ":1TO1:");
    m->raw = Read(kBoard);
    SetCal(kBoard, r.file.toStdString());
  }
}

// accuracy.png and sweep.csv beside the screenshots.
void WriteAccuracy(const Options& o, Result& r) {
  constexpr QSize kPlotSize(1000, 600);
  r.accuracyPlot = InFolder(o.outDir, "accuracy.png");
  if (!AccuracyChart(o, r, kPlotSize).save(r.accuracyPlot))
    Fail("cannot save " + r.accuracyPlot.toStdString());
  r.sweepTable = InFolder(o.outDir, "sweep.csv");
  QFile table(r.sweepTable);
  const std::string csv = SweepCsv(r);
  if (!table.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      table.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()))
    Fail("cannot write " + r.sweepTable.toStdString());
}

std::optional<history::Reader> OpenHistory(const QString& path) {
  return history::OpenForReading(QFile::encodeName(path).toStdString());
}

// The history's records of the calibration file, newest first.
std::vector<history::Record> RecordsOfFile(const history::Reader& h, const Options& o) {
  history::ListFilter filter;
  filter.file =
      history::AbsolutePath(QFile::encodeName(InFolder(o.outDir, "calibration.bin")).toStdString());
  return h.List(filter);
}

// The newest record of the calibration file before the walk, 0 for none.
std::int64_t NewestRecord(const Options& o, const QString& historyPath) {
  try {
    const std::optional<history::Reader> h = OpenHistory(historyPath);
    const std::vector<history::Record> records =
        h ? RecordsOfFile(*h, o) : std::vector<history::Record>{};
    return records.empty() ? 0 : records.front().id;
  } catch (const history::HistoryError&) {
    return 0;  // Finish says what it makes of such a history
  }
}

// record.pdf beside the screenshots: the printed record of the run, the history's newest record
// of the calibration file when it is newer than `before`. A run that was not recorded (Finish
// said why) leaves none, and no earlier run's either.
void WritePrintedRecord(const Options& o, std::int64_t before, Result& r) {
  const QString path = InFolder(o.outDir, "record.pdf");
  std::optional<history::Reader> h;
  std::vector<history::Record> records;
  try {
    h = OpenHistory(r.history);
    if (h) records = RecordsOfFile(*h, o);
  } catch (const history::HistoryError&) {
  }
  if (records.empty() || records.front().id <= before) {
    QFile::remove(path);
    return;
  }
  try {
    history_report::WriteReport(*h, records.front(), QFile::encodeName(path).toStdString(),
                                record_report::Paper::A4, true);
  } catch (const std::exception& e) {
    Fail("cannot print the record to " + path.toStdString() + ": " + e.what());
  }
  r.printedRecord = path;
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

Result Run(const Options& options) {
  if (options.range < 0 || options.range >= calib::kRangeCount) Fail("range out of 0..7");
  if (options.sweepPoints < 2) Fail("a sweep needs at least two points");
  if (!QDir().mkpath(options.outDir)) Fail("cannot create " + options.outDir.toStdString());
  korvex_sim::SetBench(BoardWithKnownErrors(options));
  Result result;
  std::int64_t recordedBefore = 0;
  {
    const HistoryForTheRun history(options);
    result.history = history.Path();
    if (options.screenshots) recordedBefore = NewestRecord(options, result.history);
    Driver driver(options, result);
    driver.Walk();
  }
  Sweep(options, result);
  if (options.screenshots) {
    WriteAccuracy(options, result);
    WritePrintedRecord(options, recordedBefore, result);
  }
  return result;
}

std::string Report(const Options& o, const Result& r) {
  std::string out;
  const std::string_view caption = calib::kRanges[static_cast<std::size_t>(o.range)].caption;
  out += "Simulated board: gain error " + Format("%+.4g", o.gainError) + ", offset error " +
         Format("%+.4g", o.offsetError) + " counts, noise " + Format("%.3g", o.noise) +
         " counts (seed " + std::to_string(o.seed) + ")\n";
  out += "Range " + std::to_string(o.range) + " (" + std::string(caption) + "), " +
         (o.differential ? "differential" : "single-ended") + " input\n";
  const std::pair<const char*, const MeasuredPoint&> points[] = {{"Offset point:", r.offsetPoint},
                                                                 {"Gain point:  ", r.gainPoint}};
  for (const auto& [label, m] : points) {
    out += std::string(label) + " applied " + Format("%.6g", m.appliedVolts) + " V, typed " +
           m.typed + ", reading showed " + m.shown + "\n";
  }
  for (const QString& shot : r.screenshots) out += "screenshot: " + shot.toStdString() + "\n";
  if (!r.accuracyPlot.isEmpty()) out += "accuracy picture: " + r.accuracyPlot.toStdString() + "\n";
  if (!r.sweepTable.isEmpty()) out += "sweep table: " + r.sweepTable.toStdString() + "\n";
  if (!r.printedRecord.isEmpty()) out += "printed record: " + r.printedRecord.toStdString() + "\n";
  if (!r.question.isEmpty())
    out += "Finish asked, and was answered Yes (--save-anyway): " +
           r.question.simplified().toStdString() + "\n";
  out += "history: " + r.history.toStdString() +
         (r.historyWarning.isEmpty() ? "" : " (not recorded)") + "\n";
  out += "\n    volts      raw  calibrated  error (counts)\n";
  for (const SweepPoint& p : r.sweep) {
    char line[128];
    std::snprintf(line, sizeof line, "%9.5f  %7u  %10u  %+9.2f%s\n", p.volts, p.raw, p.corrected,
                  p.Error(), p.clipped ? "  clipped" : "");
    out += line;
  }
  out += "\nCalOffset: " + Format("%.17g", r.calOffset) + "\n";
  out += "CalGain: " + Format("%.17g", r.calGain) + "\n";
  out += "file: " + r.file.toStdString() + "\n";
  out += "max error after calibration: " + Format("%.17g", r.maxErrorAfter) +
         " counts (before: " + Format("%.17g", r.maxErrorBefore) + " counts)\n";
  return out;
}

}  // namespace walkthrough
