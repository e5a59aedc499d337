// Calibration accuracy end to end: the wizard driven through a calibration of simulated boards
// with known errors in every range and input mode, and the file it wrote checked on the board.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "calib/coefficients.h"
#include "calib/point_warnings.h"
#include "calib/ranges.h"
#include "history/history.h"
#include "tools/walkthrough/walkthrough.h"
#include "ui/framework.h"

#include "../history/history_fixture.h"

namespace {

struct BoardErrors {
  double gain;
  double offset;
};

class Accuracy : public ::testing::TestWithParam<std::tuple<BoardErrors, int, bool>> {
 protected:
  walkthrough::Result RunOn(const walkthrough::Options& o) {
    EXPECT_TRUE(out_.isValid());
    walkthrough::Options options = o;
    options.outDir = out_.path();
    options.screenshots = false;
    return walkthrough::Run(options);
  }

 private:
  QTemporaryDir out_;
};

TEST_P(Accuracy, NoiseFreeBoardIsCorrectedToTheTypedValues) {
  const auto [errors, range, differential] = GetParam();
  walkthrough::Options o;
  o.range = range;
  o.differential = differential;
  o.gainError = errors.gain;
  o.offsetError = errors.offset;
  const walkthrough::Result r = RunOn(o);
  ASSERT_FALSE(calib::IsNotSet(r.calOffset));
  ASSERT_FALSE(calib::IsNotSet(r.calGain));

  // The gain point reads the value typed.
  const walkthrough::MeasuredPoint& g = r.gainPoint;
  EXPECT_NEAR(g.corrected, g.expectedCount, 1.0) << "gain point";
  // The offset point keeps the residue of the two-point method: r0 x (CalGain - 1).
  const walkthrough::MeasuredPoint& z = r.offsetPoint;
  const double offsetTarget = z.expectedCount + z.raw * (r.calGain - 1.0);
  EXPECT_NEAR(z.corrected, offsetTarget, 1.0) << "offset point";

  // Every other point lies on the straight line through those two, over the raw count that
  // the table maps (against the applied volts the raw reading's own rounding would add to it).
  const double slope = (g.expectedCount - offsetTarget) / (double(g.raw) - z.raw);
  int checked = 0;
  for (const walkthrough::SweepPoint& p : r.sweep) {
    if (p.clipped) continue;
    const double line = offsetTarget + slope * (p.raw - double(z.raw));
    if (line < 0.0 || line > 65535.0) continue;  // the table saturates there
    EXPECT_NEAR(p.corrected, line, 1.0) << "at " << p.volts << " V";
    ++checked;
  }
  EXPECT_GE(checked, 25);
}

std::string CaseName(const ::testing::TestParamInfo<Accuracy::ParamType>& info) {
  const auto& [errors, range, differential] = info.param;
  return std::string(errors.gain > 0 ? "GainHighOffsetLow" : "GainLowOffsetHigh") + "_Range" +
         std::to_string(range) + (differential ? "_Differential" : "_SingleEnded");
}

INSTANTIATE_TEST_SUITE_P(AllRangesAndModes, Accuracy,
                         ::testing::Combine(::testing::Values(BoardErrors{0.008, -150.0},
                                                              BoardErrors{-0.005, 90.0}),
                                            ::testing::Range(0, 8), ::testing::Bool()),
                         CaseName);

TEST(AccuracyWithNoise, StaysWithinWhatTheNoiseExplains) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  walkthrough::Options o;
  o.gainError = 0.008;
  o.offsetError = -150;
  o.outDir = out.path();
  o.screenshots = false;
  const walkthrough::Result clean = walkthrough::Run(o);
  o.noise = 2.0;
  o.seed = 7;
  const walkthrough::Result noisy = walkthrough::Run(o);
  // The noise-free run's error is the method's own residue at the bottom of the range. Noise
  // moves each of the two measurement readings and each swept reading by about one sigma, so
  // the noisy run stays within a few sigma of it.
  EXPECT_LE(noisy.maxErrorAfter, clean.maxErrorAfter + 5 * o.noise);
  EXPECT_LT(noisy.maxErrorAfter, noisy.maxErrorBefore / 10);
  EXPECT_NE(walkthrough::Report(o, noisy).find("\nmax error after calibration: "),
            std::string::npos);
}

// The record a person keeps of a walkthrough: the screenshots, the accuracy as a picture and as
// a table of the same numbers, and the history's record of the run printed.
TEST(WalkthroughRecord, AccuracyPictureAndSweepTableBesideTheScreenshots) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  walkthrough::Options o;
  o.gainError = 0.008;
  o.offsetError = -150;
  o.outDir = out.path();
  const walkthrough::Result r = walkthrough::Run(o);
  EXPECT_EQ(r.accuracyPlot, QDir(out.path()).absoluteFilePath("accuracy.png"));
  EXPECT_EQ(r.sweepTable, QDir(out.path()).absoluteFilePath("sweep.csv"));
  EXPECT_EQ(QImage(r.accuracyPlot).size(), QSize(1000, 600));

  QFile table(r.sweepTable);
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(table.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), o.sweepPoints + 1) << "a header line and one row per point";
  EXPECT_EQ(lines[0], "volts,raw,calibrated,ideal_count,error_before,error_after,clipped");
  for (int k = 0; k < o.sweepPoints; ++k) {
    const QStringList row = lines[k + 1].split(',');
    ASSERT_EQ(row.size(), 7) << lines[k + 1].toStdString();
    const walkthrough::SweepPoint& p = r.sweep[static_cast<std::size_t>(k)];
    EXPECT_DOUBLE_EQ(row[0].toDouble(), p.volts);
    EXPECT_EQ(row[1].toInt(), p.raw);
    EXPECT_EQ(row[2].toInt(), p.corrected);
    EXPECT_DOUBLE_EQ(row[5].toDouble(), p.Error());
    EXPECT_EQ(row[6], p.clipped ? "yes" : "no");
  }
  const std::string report = walkthrough::Report(o, r);
  EXPECT_NE(report.find("accuracy picture: " + r.accuracyPlot.toStdString()), std::string::npos);

  EXPECT_EQ(r.printedRecord, QDir(out.path()).absoluteFilePath("record.pdf"));
  QFile printed(r.printedRecord);
  ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
  EXPECT_TRUE(printed.read(5) == "%PDF-");
  EXPECT_NE(report.find("printed record: " + r.printedRecord.toStdString()), std::string::npos);
}

// A run that Finish could not record leaves no printed record, not even the one an earlier run
// left, though the history still reads, that earlier record and all.
TEST(WalkthroughRecord, ARunNotRecordedLeavesNoPrintedRecord) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  walkthrough::Options o;
  o.outDir = out.path();
  const walkthrough::Result first = walkthrough::Run(o);
  ASSERT_TRUE(QFile::exists(first.printedRecord));
  const std::string history = QFile::encodeName(first.history).toStdString();
  // Closed to Finish by its mode and, for root, whom modes do not stop, by the immutable flag.
  ASSERT_EQ(::chmod(history.c_str(), 0400), 0);
  const bool closed = ::geteuid() != 0 || history::testing::SetImmutable(history, true);
  if (!closed) GTEST_SKIP() << "cannot make " << history << " immutable here";
  const walkthrough::Result second = walkthrough::Run(o);
  if (::geteuid() == 0) history::testing::SetImmutable(history, false);
  EXPECT_FALSE(second.historyWarning.isEmpty()) << "the second run was recorded after all";
  EXPECT_TRUE(second.printedRecord.isEmpty());
  EXPECT_FALSE(QFile::exists(first.printedRecord));
}

// A walk that fails takes its error-box hook with it: the next error box of the program is the
// real one, not a call into a driver that is gone.
TEST(WalkthroughFailure, LeavesTheDefaultErrorBoxAsItWas) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  ASSERT_TRUE(QDir(out.path()).mkdir("calibration.bin"));  // Finish cannot create the file
  walkthrough::Options o;
  o.outDir = out.path();
  o.screenshots = false;
  try {
    (void)walkthrough::Run(o);
    ADD_FAILURE() << "the walk went through";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Finish showed an error box"), std::string::npos)
        << e.what();
  }

  bool shown = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = true;
      box->accept();
    }
  });
  closer.start(5);
  ui::ShowDefaultErrorBox("after a failed walk");
  EXPECT_TRUE(shown) << "the real error box did not open";
}

// Each mistake on the command line exits with 2 before anything runs, names what was wrong and
// shows the usage; a crash or any other failure is not a refusal.
TEST(WalkthroughCommandLine, MistakesExitWithTwoAndSayWhat) {
  struct Case {
    QStringList arguments;
    const char* says;
  };
  const Case cases[] = {
      {{"--range", "9"}, "--range needs a whole number from 0 to 7, not \"9\""},
      {{"--range", "1x"}, "--range needs a whole number from 0 to 7, not \"1x\""},
      {{"--noise", "abc"}, "--noise needs a number, not \"abc\""},
      {{"--noise", "-1"}, "--noise cannot be negative"},
      {{"--gain-error", "-1"}, "--gain-error must be above -1"},
      {{"--offset-error", "inf"}, "--offset-error needs a number, not \"inf\""},
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"--seed"}, "--seed needs a value"},
      {{"--out", ""}, "--out needs a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    QProcess tool;
    tool.start(SYSTEMCAL_WALKTHROUGH, c.arguments);
    ASSERT_TRUE(tool.waitForFinished(20000));
    const std::string err = tool.readAllStandardError().toStdString();
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(tool.exitCode(), 2) << err;
    EXPECT_EQ(err.rfind(std::string("systemcal-walkthrough: ") + c.says + "\n", 0), 0u) << err;
    EXPECT_NE(err.find("Usage: systemcal-walkthrough [options]"), std::string::npos) << err;
    EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
  }
}

// The walkthrough as a user runs it, in a folder of its own: its status, standard output and
// standard error. `out` is handed over as bytes.
struct Walk {
  int status;
  std::string out;
  std::string err;
};

std::string FileText(const std::string& path) {
  QFile file(QFile::decodeName(path.c_str()));
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

Walk WalkInto(const std::string& dir, const std::string& log, const std::string& out) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0 || std::freopen((log + ".out").c_str(), "w", stdout) == nullptr ||
        std::freopen((log + ".err").c_str(), "w", stderr) == nullptr)
      ::_exit(126);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("SYSTEMCAL_HISTORY");  // into the output folder
    ::execl(SYSTEMCAL_WALKTHROUGH, SYSTEMCAL_WALKTHROUGH, "--out", out.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), FileText(log + ".out"),
          FileText(log + ".err")};
}

// Any output folder name the system allows works, its bytes as given: a line break, an escape
// sequence, letters beyond ASCII, a link followed by "..". A name that is not UTF-8, which the
// wizard's text field cannot hold, is a usage error before anything starts.
TEST(WalkthroughCommandLine, AnyFolderNameWorksOrIsAUsageError) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const std::string dir = scratch.path().toStdString() + "/work";
  const std::string log = scratch.path().toStdString() + "/walk";
  QDir().mkpath(QString::fromStdString(dir + "/deep/real"));
  QDir().mkpath(QString::fromStdString(dir + "/sub"));  // where text alone would put ln/../sub
  ASSERT_EQ(::symlink("deep/real", (dir + "/ln").c_str()), 0);
  struct Case {
    std::string out;
    std::string folder;  ///< where the files land, relative to dir
  };
  const Case cases[] = {
      {"a line\nbreak", "a line\nbreak"},
      {"esc\x1b[1A\x1b[2K", "esc\x1b[1A\x1b[2K"},
      {"Gr\u00f6\u00dfe \u20ac", "Gr\u00f6\u00dfe \u20ac"},
      {"ln/../sub", "deep/sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const Walk walk = WalkInto(dir, log, c.out);
    ASSERT_EQ(walk.status, 0) << walk.err;
    const std::string folder = dir + "/" + c.folder + "/";
    EXPECT_EQ(FileText(folder + "calibration.bin").size(), 131072u);
    EXPECT_FALSE(QImage(QFile::decodeName((folder + "6-save.png").c_str())).isNull());
    EXPECT_NE(walk.out.find("\nfile: " + dir + "/" + c.out + "/calibration.bin\n"),
              std::string::npos)
        << walk.out;
  }
  EXPECT_TRUE(QDir(QString::fromStdString(dir + "/sub")).isEmpty());

  const QStringList before = QDir(QString::fromStdString(dir)).entryList();
  const Walk refused = WalkInto(dir, log, "bad\xff");
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_EQ(refused.err.rfind("systemcal-walkthrough: --out needs a folder name in UTF-8\n", 0), 0u)
      << refused.err;
  EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(), before) << "nothing made";
}

// Finish asks before it saves a calibration that looks wrong, here an offset of 5,000 counts that
// no board has: the walkthrough answers No, exits with 1 and says why, unless --save-anyway
// has it answer Yes.
TEST(WalkthroughCommandLine, AWrongCalibrationIsSavedOnlyWithSaveAnyway) {
  for (const bool saveAnyway : {false, true}) {
    SCOPED_TRACE(saveAnyway ? "--save-anyway" : "answered No");
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QStringList arguments{"--offset-error", "5000", "--out", out.path()};
    if (saveAnyway) arguments << "--save-anyway";
    QProcess tool;
    tool.start(SYSTEMCAL_WALKTHROUGH, arguments);
    ASSERT_TRUE(tool.waitForFinished(60000));
    const std::string err = tool.readAllStandardError().toStdString();
    const std::string report = tool.readAllStandardOutput().toStdString();
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << err;
    const QFileInfo file(QDir(out.path()).filePath("calibration.bin"));
    const std::string offset = "The offset is -5006.6 counts, beyond \u00B13,277 counts";
    if (saveAnyway) {
      EXPECT_EQ(tool.exitCode(), 0) << err;
      EXPECT_NE(report.find("Finish asked, and was answered Yes (--save-anyway): This calibration "
                            "looks wrong: "),
                std::string::npos)
          << report;
      EXPECT_EQ(file.size(), 131072);
    } else {
      EXPECT_EQ(tool.exitCode(), 1) << err;
      EXPECT_NE(err.find("systemcal-walkthrough: Finish asked whether to save a calibration "
                         "that looks wrong, and was answered No (--save-anyway saves it):\n"),
                std::string::npos)
          << err;
      // Each warning on a line of its own, its code first.
      EXPECT_NE(err.find("\noffset: " + offset), std::string::npos) << err;
      EXPECT_NE(err.find("\nfarFromReading: You typed -9.50 V where the board read "),
                std::string::npos)
          << err;
      EXPECT_NE(err.find(offset), std::string::npos) << err;
      EXPECT_TRUE(report.empty()) << report;
      EXPECT_FALSE(file.exists());
    }
  }
}

// ---- Points that cannot be trusted ------------------------------------------------------------

std::string Codes(const std::vector<calib::PointWarning>& warnings) {
  std::string codes;
  for (const calib::PointWarning& w : warnings) codes += w.point + " " + w.code + "; ";
  return codes;
}

// A sound board asks nothing: every range and input mode, gain errors of -1 %, 0 and +1 %,
// offset errors of -400, 0 and +400 counts, without noise and with 3 counts of it. In one
// process, each walk in well under a second.
TEST(PointWarningsWalk, ASoundRunAsksNothing) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  std::uint64_t seed = 1;
  for (int range = 0; range < calib::kRangeCount; ++range) {
    for (const bool differential : {false, true}) {
      for (const double gain : {-0.01, 0.0, 0.01}) {
        for (const double offset : {-400.0, 0.0, 400.0}) {
          for (const double noise : {0.0, 3.0}) {
            walkthrough::Options o;
            o.range = range;
            o.differential = differential;
            o.gainError = gain;
            o.offsetError = offset;
            o.noise = noise;
            o.seed = seed++;
            o.outDir = out.path();
            o.screenshots = false;
            o.sweepPoints = 2;
            const std::string trace = "range " + std::to_string(range) +
                                      (differential ? " differential" : "") + ", gain " +
                                      std::to_string(gain) + ", offset " + std::to_string(offset) +
                                      ", noise " + std::to_string(noise);
            try {
              const walkthrough::Result r = walkthrough::Run(o);
              EXPECT_TRUE(r.question.isEmpty()) << trace;
            } catch (const walkthrough::Declined& declined) {
              ADD_FAILURE() << trace << ": " << Codes(declined.warnings);
            }
          }
        }
      }
    }
  }
}

// Each mistake a technician made at the bench asks before it is saved, naming its code; answered
// No, nothing is written.
TEST(PointWarningsWalk, EachMistakeAsks) {
  struct Case {
    const char* what;
    std::function<void(walkthrough::Options&)> make;
    std::string code;  ///< "point code", among those asked
  };
  const Case cases[] = {
      {"10.2 V applied and typed in +-10 V", [](walkthrough::Options& o) { o.applyGain = "10.2"; },
       "gain clipped"},
      {"a board whose gain error is 3 %",
       [](walkthrough::Options& o) {
         o.gainError = 0.03;
         o.offsetError = 0;
       },
       "gain clipped"},
      {"an offset error of +1,500 counts, range 0",
       [](walkthrough::Options& o) {
         o.range = 0;
         o.offsetError = 1500;
       },
       "gain clipped"},
      {"an offset error of +1,500 counts, range 7",
       [](walkthrough::Options& o) {
         o.range = 7;
         o.offsetError = 1500;
       },
       "gain clipped"},
      {"9.05 typed for 9.5", [](walkthrough::Options& o) { o.typeGain = "9.05"; },
       "gain farFromReading"},
      {"-9.05 typed for -9.5", [](walkthrough::Options& o) { o.typeOffset = "-9.05"; },
       "offset farFromReading"},
      {"the prefilled offset", [](walkthrough::Options& o) { o.leaveUntyped = true; },
       "offset untyped"},
      {"reversed leads at the gain point",
       [](walkthrough::Options& o) {
         o.applyGain = "-9.5";
         o.typeGain = "9.5";
       },
       "gain reversed"},
      {"points too close", [](walkthrough::Options& o) { o.applyGain = "0.4"; },
       "both pointsTooClose"},
      {"an unsteady input", [](walkthrough::Options& o) { o.noise = 12; }, "gain unsteady"},
      {"typed beyond the range", [](walkthrough::Options& o) { o.typeGain = "10.5"; },
       "gain outsideRange"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    walkthrough::Options o;
    o.outDir = out.path();
    o.screenshots = false;
    o.sweepPoints = 2;
    c.make(o);
    try {
      (void)walkthrough::Run(o);
      ADD_FAILURE() << "Finish asked nothing";
    } catch (const walkthrough::Declined& declined) {
      EXPECT_NE(Codes(declined.warnings).find(c.code + ";"), std::string::npos)
          << Codes(declined.warnings);
    }
    EXPECT_FALSE(QFile::exists(QDir(out.path()).filePath("calibration.bin")));
  }
}

}  // namespace
