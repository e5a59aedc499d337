// systemcal-inspect: the reviewed golden files against the report and the JSON, the files it
// must refuse, its picture, and its command line as a user runs it.
#include <sys/stat.h>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "calib/cal_file.h"
#include "history/history.h"
#include "history/location.h"
#include "tools/chart/chart.h"
#include "tools/inspect/inspect.h"
#include "tools/inspect/inspect_history.h"

#include "../history/history_fixture.h"

namespace inspect {
namespace {

// Joins the build-time GOLDEN_DIR with a name and does not check that the file exists, so a
// missing golden file shows up as an error in the FileReport that InspectFile returns.
std::string Golden(const char* name) {
  return std::string(GOLDEN_DIR) + "/" + name;
}

// What a golden file must show, by its definition in golden/readme.md.
struct GoldenCase {
  const char* file;
  bool identity;
  bool monotonic;
  double gain;
  double offset;
  // An upper bound rather than an exact value: the test compares it with EXPECT_LE, because the
  // rounding of the entries decides the exact deviation.
  double maxDeviationAtMost;
  // The number of entries equal to 0; clippedHigh, below, counts the entries equal to 65535.
  std::uint32_t clippedLow;
  std::uint32_t clippedHigh;
  // Runs of raw counts whose entry is clipped low, with first and last both included, so that {0,
  // 1600} covers 1601 entries and matches clippedLow.
  std::vector<calib::RawStretch> low;
  std::vector<calib::RawStretch> high;
};

// For clipped.bin, entry = 1.25 raw - 2000 reaches 0 at raw 1600, so raw 0 to 1600 are low (1601
// entries). It reaches 65535 at raw 67535 / 1.25 = 54028, so raw 54028 to 65535 are high (11508
// entries). For offset_100.bin, raw + 100 saturates from raw 65435 on, which gives 101 entries.
const GoldenCase kGoldens[] = {
    // Entry i is i: 0 and 65535 are clipped by definition, one entry each.
    {"identity.bin", true, true, 1.0, 0.0, 0.0, 1, 1, {{0, 0}}, {{65535, 65535}}},
    {"offset_100.bin", false, true, 1.0, 100.0, 0.0, 0, 101, {}, {{65435, 65535}}},
    {"clipped.bin", false, true, 1.25, -2000.0, 0.501, 1601, 11508, {{0, 1600}}, {{54028, 65535}}},
    // The line is fitted to the rounded entries, so it is the coefficients to about 1e-7.
    {"measured.bin",
     false,
     true,
     0x1.fec1a3496f25fp-1,
     -0x1.4cec41dd1a21fp+5,
     0.501,
     43,
     0,
     {{0, 42}},
     {}},
};

// SCOPED_TRACE puts the file name on every failure in the loop. The message after ASSERT_FALSE is
// only evaluated when the assertion fails, so *r.error is dereferenced only when an error is
// actually set.
TEST(InspectFile, GoldenFiles) {
  for (const GoldenCase& g : kGoldens) {
    SCOPED_TRACE(g.file);
    const FileReport r = InspectFile(Golden(g.file));
    ASSERT_FALSE(r.error) << *r.error;
    const calib::TableAnalysis& a = r.analysis;
    EXPECT_EQ(a.identity, g.identity);
    EXPECT_EQ(a.monotonic, g.monotonic);
    // This is an ASSERT so that a file without a fitted line stops here, before a->fit is
    // dereferenced below. Gain is held to 1e-7 and offset to 1e-3.
    ASSERT_TRUE(a.fit.has_value());
    EXPECT_NEAR(a.fit->gain, g.gain, 1e-7);
    EXPECT_NEAR(a.fit->offset, g.offset, 1e-3);
    EXPECT_LE(a.fit->maxDeviation, g.maxDeviationAtMost);
    EXPECT_EQ(a.clippedLow, g.clippedLow);
    EXPECT_EQ(a.clippedHigh, g.clippedHigh);
    // The sizes must match before the loops index both vectors by k, or a short analysis would be
    // read past its end.
    ASSERT_EQ(a.lowStretches.size(), g.low.size());
    for (std::size_t k = 0; k < g.low.size(); ++k) {
      EXPECT_EQ(a.lowStretches[k].first, g.low[k].first);
      EXPECT_EQ(a.lowStretches[k].last, g.low[k].last);
    }
    ASSERT_EQ(a.highStretches.size(), g.high.size());
    for (std::size_t k = 0; k < g.high.size(); ++k) {
      EXPECT_EQ(a.highStretches[k].first, g.high[k].first);
      EXPECT_EQ(a.highStretches[k].last, g.high[k].last);
    }
  }
}

// A measured file is a straight line rounded to whole counts: about half a count from it.
TEST(InspectFile, AFileOfThisUtilityLiesWithinHalfACountOfItsLine) {
  // Rounding a line to whole counts moves each entry by at most 0.5, so the largest deviation lies
  // just under that. The window 0.45 to 0.51 also allows for a fitted line that is not exactly the
  // generating line.
  const FileReport r = InspectFile(Golden("measured.bin"));
  ASSERT_TRUE(r.analysis.fit.has_value());
  EXPECT_GT(r.analysis.fit->maxDeviation, 0.45);
  EXPECT_LT(r.analysis.fit->maxDeviation, 0.51);
}

// The expected value is the lowercase hex digest that sha256sum prints for the same file, so the
// report must hash the raw bytes exactly as they are read.
TEST(InspectFile, Sha256OfTheFilesBytes) {
  // sha256sum tests/calib/golden/identity.bin
  EXPECT_EQ(InspectFile(Golden("identity.bin")).sha256,
            "68e419472d25e0b85e9917ccf692fd58245c5e95e9a46f07d1df81d2e9da246b");
}

// A fresh temporary directory for each test, which QTemporaryDir removes together with its
// contents when the fixture is destroyed; SetUp fails the test if the directory could not be made.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
  // Writes each 16-bit entry low byte first: 0x1234 becomes the bytes 0x34 and 0x12. A full table
  // of kCalTableSize entries therefore gives twice that many bytes, the 131072 the reports expect.
  std::string Write(const char* name, const std::vector<std::uint16_t>& entries) const {
    const std::string path = Path(name);
    std::ofstream out(path, std::ios::binary);
    for (std::uint16_t e : entries)
      out.put(static_cast<char>(e & 0xFF)).put(static_cast<char>(e >> 8));
    return path;
  }
  QTemporaryDir dir_;
};

// Starting from the identity, entry 30000 is set to 29990, which is below entry 29999. That single
// step back breaks monotonicity and identity. One point barely moves the fitted line, so the
// largest deviation is that point's distance of about 10.
TEST_F(Scratch, ADecreasingTableIsNotMonotonic) {
  std::vector<std::uint16_t> entries(calib::kCalTableSize);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<std::uint16_t>(i);
  entries[30000] = 29990;  // one step back
  const FileReport r = InspectFile(Write("dip.bin", entries));
  ASSERT_FALSE(r.error);
  EXPECT_FALSE(r.analysis.monotonic);
  EXPECT_FALSE(r.analysis.identity);
  EXPECT_NEAR(r.analysis.fit->maxDeviation, 10.0, 0.01);
}

// With 40000 entries at 0 and the rest at 65535, no entry lies strictly between the clip values,
// so no line is fitted and clippedLow and clippedHigh together account for every entry.
TEST_F(Scratch, AllClippedHasNoLine) {
  std::vector<std::uint16_t> entries(calib::kCalTableSize, 0);
  for (std::size_t i = 40000; i < entries.size(); ++i) entries[i] = 65535;
  const FileReport r = InspectFile(Write("clipped.bin", entries));
  ASSERT_FALSE(r.error);
  EXPECT_FALSE(r.analysis.fit.has_value());
  EXPECT_EQ(r.analysis.clippedLow, 40000u);
  EXPECT_EQ(r.analysis.clippedHigh, calib::kCalTableSize - 40000);
  // An empty report list still gives a JSON document, whose "files" is empty.
  const auto json = nlohmann::json::parse(JsonReport({}));
  EXPECT_TRUE(json["files"].empty());
  std::vector<FileReport> reports;
  reports.push_back(InspectFile(Write("clipped.bin", entries)));
  // Without a fitted line, the three line values appear in the JSON as null rather than being left
  // out or set to zero.
  const auto one = nlohmann::json::parse(JsonReport(reports))["files"][0];
  EXPECT_TRUE(one["gain"].is_null());
  EXPECT_TRUE(one["offset"].is_null());
  EXPECT_TRUE(one["maxDeviation"].is_null());
}

// The difference runs from the first file to the second, so offset_100 against identity gives
// +100. atRaw is the first raw count at which the maximum occurs.
TEST(Difference, OfTwoFilesSecondMinusFirst) {
  std::vector<FileReport> reports;
  reports.push_back(InspectFile(Golden("identity.bin")));
  reports.push_back(InspectFile(Golden("offset_100.bin")));
  const std::optional<calib::TableDifference> d = Difference(reports);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->max, 100u);
  EXPECT_EQ(d->signedMax, 100);
  EXPECT_EQ(d->atRaw, 0u) << "the first raw count where it lies";
  // Raw 0 to 65434: 100 apart; raw 65435 to 65535, where the second saturates: 100 down to 0.
  double total = 65435.0 * 100;
  // Adds 100 + 99 + ... + 0 = 5050 to 65435 x 100, so the mean is 6548550 / 65536, about 99.92.
  for (int k = 100; k >= 0; --k) total += k;
  EXPECT_DOUBLE_EQ(d->mean, total / 65536);

  reports.push_back(InspectFile(Golden("clipped.bin")));
  EXPECT_FALSE(Difference(reports)) << "only for exactly two files";
}

// ordered_json keeps keys in document order, so the vectors compared below check the order of the
// keys as well as which keys there are.
TEST(JsonReport, ExactlyTheDocumentedKeys) {
  std::vector<FileReport> reports;
  reports.push_back(InspectFile(Golden("clipped.bin")));
  // A file that cannot be read yields an entry with only "file" and "error", and it keeps
  // "difference" null even though there are exactly two reports.
  reports.push_back(InspectFile("/nonexistent/cal.bin"));
  const auto json = nlohmann::ordered_json::parse(JsonReport(reports));
  std::vector<std::string> top, fileKeys, errorKeys;
  for (const auto& [key, value] : json.items()) top.push_back(key);
  for (const auto& [key, value] : json["files"][0].items()) fileKeys.push_back(key);
  for (const auto& [key, value] : json["files"][1].items()) errorKeys.push_back(key);
  EXPECT_EQ(top, (std::vector<std::string>{"files", "difference"}));
  EXPECT_EQ(fileKeys, (std::vector<std::string>{"file", "bytes", "sha256", "identity", "monotonic",
                                                "gain", "offset", "maxDeviation", "clippedLow",
                                                "clippedHigh", "records", "warnings"}));
  EXPECT_EQ(errorKeys, (std::vector<std::string>{"file", "error"}));
  EXPECT_TRUE(json["difference"].is_null()) << "the second file cannot be used";
  const auto& f = json["files"][0];
  EXPECT_EQ(f["bytes"], 131072);
  EXPECT_EQ(f["clippedLow"], 1601);
  EXPECT_EQ(f["clippedHigh"], 11508);
  EXPECT_EQ(f["identity"], false);
  EXPECT_NEAR(f["gain"].get<double>(), 1.25, 1e-9);
  EXPECT_NEAR(f["offset"].get<double>(), -2000.0, 1e-3);
  EXPECT_EQ(json["files"][1]["error"], "Cannot read file /nonexistent/cal.bin: no such file");

  // Replacing the unreadable report with identity.bin leaves two good files, so "difference" is
  // now filled in. Its keys are max, mean and atRaw; signedMax is not among them.
  reports.pop_back();
  reports.push_back(InspectFile(Golden("identity.bin")));
  const auto both = nlohmann::ordered_json::parse(JsonReport(reports));
  std::vector<std::string> differenceKeys;
  for (const auto& [key, value] : both["difference"].items()) differenceKeys.push_back(key);
  EXPECT_EQ(differenceKeys, (std::vector<std::string>{"max", "mean", "atRaw"}));
}

// A name is bytes, not always UTF-8: the JSON carries it with a replacement character.
TEST(JsonReport, ANameThatIsNotUtf8) {
  // The byte 0xFF is not valid UTF-8. nlohmann::json throws when it serializes such a string by
  // default, so JsonReport must replace the byte itself, and ASSERT_NO_THROW checks that it does.
  std::vector<FileReport> reports;
  reports.push_back(InspectFile("/nonexistent/cal\xFF.bin"));
  std::string text;
  ASSERT_NO_THROW(text = JsonReport(reports));
  const auto json = nlohmann::json::parse(text);
  EXPECT_EQ(json["files"][0]["file"], "/nonexistent/cal\uFFFD.bin");
  EXPECT_EQ(json["files"][0]["error"], "Cannot read file /nonexistent/cal\uFFFD.bin: no such file");
}

// Each expected line is searched for as a substring. The fit line is matched only up to its
// opening parenthesis, so whatever follows it is not checked.
TEST(TextReport, SaysWhatAPersonAsks) {
  std::vector<FileReport> reports;
  reports.push_back(InspectFile(Golden("clipped.bin")));
  const std::string text = TextReport(reports);
  for (const char* line : {"size:       131072 bytes", "identity:   no", "monotonic:  yes",
                           "entry = raw x 1.25 - 2000 (", "1601 entries at 0 (raw 0 to 1600)",
                           "11508 entries at 65535 (raw 54028 to 65535)"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

// ---- The picture ----------------------------------------------------------------------------

// Whether any pixel of the column from y0 to y1 is close to `color`.
bool ColumnHas(const QImage& image, int x, int y0, int y1, QColor color) {
  // A pixel counts as close when the sum of its red, green and blue distances is under 60:
  // (40,125,190) against (31,119,180) gives 9 + 6 + 10 = 25 and matches. Both y0 and y1 are
  // included.
  for (int y = y0; y <= y1; ++y) {
    const QColor c = image.pixelColor(x, y);
    if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
            std::abs(c.blue() - color.blue()) <
        60)
      return true;
  }
  return false;
}

// Both files give flat curves of entry minus raw, one at 0 and one at 100. The three columns
// sample the left, the middle and the right of the plot.
TEST(PlotCorrections, OfTheAskedSizeWithTheCurvesInIt) {
  std::vector<FileReport> reports;
  reports.push_back(InspectFile(Golden("identity.bin")));
  reports.push_back(InspectFile(Golden("offset_100.bin")));
  const QImage image = PlotCorrections(reports, QSize(900, 560));
  ASSERT_EQ(image.size(), QSize(900, 560));
  // Each curve runs across the whole plot: the first file's (blue, entry - raw = 0), the
  // second's (red, 100) and their difference (green, also 100 until the end).
  const QColor kFirst(31, 119, 180), kSecond(214, 39, 40), kDifference(44, 160, 44);
  for (int x : {200, 450, 700}) {
    EXPECT_TRUE(ColumnHas(image, x, 40, 400, kFirst)) << x;
    EXPECT_TRUE(ColumnHas(image, x, 40, 400, kSecond) || ColumnHas(image, x, 40, 400, kDifference))
        << x;
  }
  // Nothing of the curves' colours in the margin left of the axis.
  EXPECT_FALSE(ColumnHas(image, 20, 60, 350, kFirst));
  // The first curve, at 0, lies below the second, at 100 (where the difference, also 100,
  // is drawn over it).
  int firstY = -1, secondY = -1;
  // Scans down column 450 and keeps the first blue-ish row and the first red or green row. Image y
  // grows downward, so a larger firstY means the zero curve sits lower on the page.
  for (int y = 40; y < 420; ++y) {
    const QColor c = image.pixelColor(450, y);
    if (firstY < 0 && std::abs(c.blue() - 180) < 20 && c.red() < 80) firstY = y;
    const bool red = c.red() > 180 && c.green() < 90;
    const bool green = c.green() > 130 && c.red() < 90 && c.blue() < 90;
    if (secondY < 0 && (red || green)) secondY = y;
  }
  ASSERT_GT(firstY, 0);
  ASSERT_GT(secondY, 0);
  EXPECT_GT(firstY, secondY) << "a larger correction is drawn higher";
}

// ---- The command line -----------------------------------------------------------------------

struct Outcome {
  // The exit code, or -1 when the process did not exit normally.
  int status;
  QString out;
  QString err;
};

// Runs the built inspector, whose path is the SYSTEMCAL_INSPECT macro, and waits up to 20 seconds.
// A timeout is recorded as a failure, but output is read all the same. exitCode only means
// something after a normal exit, so a crash is reported as -1. Both streams are decoded as UTF-8.
Outcome Inspect(const QStringList& arguments) {
  QProcess p;
  p.start(SYSTEMCAL_INSPECT, arguments);
  EXPECT_TRUE(p.waitForFinished(20000)) << "the inspector did not finish";
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

// Files of 131071 and 131073 bytes sit one byte on either side of the required size. The good file
// comes second among the arguments, so its report shows that the failures do not stop the
// inspection of later files. Any failed file makes the exit status 1.
TEST_F(Scratch, CommandLineErrorsAndTheFilesStillReported) {
  const std::string shortFile = Path("short.bin");
  std::ofstream(shortFile, std::ios::binary) << std::string(131071, 'x');
  const std::string longFile = Path("long.bin");
  std::ofstream(longFile, std::ios::binary) << std::string(131073, 'x');
  const std::string pipe = Path("pipe");
  // The FIFO has no writer, so opening it for reading would wait for one; the expected "not a
  // regular file" therefore requires the inspector to detect the FIFO rather than read from it, or
  // the run would reach the 20-second limit.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const QString good = QString::fromStdString(Golden("identity.bin"));
  const Outcome run =
      Inspect({QString::fromStdString(shortFile), good, QString::fromStdString(pipe), dir_.path(),
               dir_.filePath("missing.bin"), QString::fromStdString(longFile)});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out.contains(good + "\n  size:")) << run.out.toStdString();
  // Sizes are printed with thousands separators. Each message is looked for in standard error, not
  // in standard output.
  for (const QString& expected :
       {QString::fromStdString(shortFile) +
            ": 131,071 bytes, but a calibration file has exactly 131,072\n",
        QString::fromStdString(longFile) +
            ": 131,073 bytes, but a calibration file has exactly 131,072\n",
        QString::fromStdString(pipe) + ": not a regular file", dir_.path() + ": a directory",
        dir_.filePath("missing.bin") + ": no such file"})
    EXPECT_TRUE(run.err.contains(expected)) << expected.toStdString() << " in\n"
                                            << run.err.toStdString();
}

struct UsageCase {
  QStringList arguments;
  const char* says;
};

// Every usage mistake must exit with 2, name the mistake, print the usage line on standard error
// and leave standard output empty. The size cases check each bound on its own: 8001 wide, 8001
// high and 199 wide against the limits of 200x150 and 8000x8000.
TEST(CommandLine, UsageMistakesExitWithTwo) {
  const UsageCase cases[] = {
      {{}, "no FILE given"},
      {{"--bogus", "x.bin"}, "unknown option --bogus"},
      {{"--plot"}, "--plot needs a value"},
      {{"--plot", "p.png", "--size", "12by7", "x.bin"}, "--size needs WIDTHxHEIGHT"},
      {{"--size", "800x600", "x.bin"}, "--size goes with --plot"},
      {{"--plot", "p.png", "--size", "8001x720", "x.bin"}, "between 200x150 and 8000x8000"},
      {{"--plot", "p.png", "--size", "1200x8001", "x.bin"}, "between 200x150 and 8000x8000"},
      {{"--plot", "p.png", "--size", "199x720", "x.bin"}, "between 200x150 and 8000x8000"},
  };
  for (const UsageCase& c : cases) {
    const Outcome run = Inspect(c.arguments);
    EXPECT_EQ(run.status, 2) << c.says;
    EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("usage: systemcal-inspect")) << c.says;
    EXPECT_TRUE(run.out.isEmpty()) << c.says;
  }
}

// With two good files the exit status is 0 and standard error stays empty. The PNG is read back
// from disk to confirm the requested 640x400.
TEST_F(Scratch, CommandLineJsonAndPlot) {
  const QString png = dir_.filePath("plot.png");
  const Outcome run = Inspect({"--json", "--plot", png, "--size", "640x400",
                               QString::fromStdString(Golden("identity.bin")),
                               QString::fromStdString(Golden("measured.bin"))});
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
  const auto json = nlohmann::json::parse(run.out.toStdString());
  EXPECT_EQ(json["files"].size(), 2u);
  // From raw 65414 on, the measured file's entries are 201 below the identity's.
  EXPECT_EQ(json["difference"]["max"], 201);
  EXPECT_EQ(json["difference"]["atRaw"], 65414);
  const QImage image(png);
  EXPECT_EQ(image.size(), QSize(640, 400));
}

// Run through the shell, which hands the inspector bytes a QString cannot carry.
Outcome InspectInShell(const QString& script, const QString& argument) {
  // With sh -c, "sh" becomes $0, the inspector $1 and the argument $2, which matches how the
  // scripts given to this function refer to them.
  QProcess p;
  p.start("/bin/sh", {"-c", script, "sh", SYSTEMCAL_INSPECT, argument});
  EXPECT_TRUE(p.waitForFinished(20000)) << "the inspector did not finish";
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

// The script runs in the scratch directory, and printf's octal escape \377 passes the single byte
// 0xFF as the name. No such file exists, so the status is 1, yet the JSON still names the file
// with U+FFFD in place of that byte.
TEST_F(Scratch, CommandLineJsonOfANameThatIsNotUtf8) {
  const Outcome run =
      InspectInShell("cd \"$2\" && exec \"$1\" --json \"$(printf 'cal\\377.bin')\"", dir_.path());
  EXPECT_EQ(run.status, 1) << "the file is missing: " << run.err.toStdString();
  const auto json = nlohmann::json::parse(run.out.toStdString());
  EXPECT_EQ(json["files"][0]["file"], "cal\uFFFD.bin");
}

// Every way the picture can fail to be written is named; the report is still printed, and no
// part of a picture is left under the name.
TEST_F(Scratch, APictureThatCannotBeWrittenSaysWhy) {
  // The FIFO gives the case of a name that exists but is not a regular file.
  const std::string pipe = Path("pipe.png");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const QString good = QString::fromStdString(Golden("identity.bin"));
  struct Case {
    QString script;  ///< $1 the inspector, $2 the picture's name
    QString png;
    const char* reason;
  };
  // ulimit -f counts 512-byte blocks, so 8 allows 4 KiB. Ignoring SIGXFSZ makes a write past that
  // limit fail with EFBIG, reported as "File too large", instead of killing the process.
  const Case cases[] = {
      {"exec \"$1\" --plot \"$2\" " + good, dir_.filePath("no/such/folder.png"),
       "No such file or directory"},
      {"exec \"$1\" --plot \"$2\" " + good, dir_.path(), "a directory, not a file"},
      {"exec \"$1\" --plot \"$2\" " + good, QString::fromStdString(pipe), "not a regular file"},
      // The disk fills up part of the way: a file size limit of 4 KiB, its signal ignored.
      {"ulimit -f 8 && trap '' XFSZ && exec \"$1\" --plot \"$2\" " + good, dir_.filePath("cut.png"),
       "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const Outcome run = InspectInShell(c.script, c.png);
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("cannot write the picture " + c.png + ": " + c.reason))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("identity:   yes"));
  }
  // The truncated picture must not stay behind. Listing with Hidden and System also catches
  // dot-named temporary files and special files such as the FIFO, so the FIFO has to be the only
  // entry left.
  EXPECT_FALSE(QFile::exists(dir_.filePath("cut.png")));
  const QStringList left = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
  EXPECT_EQ(left, QStringList{"pipe.png"}) << left.join(", ").toStdString();
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which makes
// the before-and-after comparisons below work for names that do not exist yet.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The picture replaces only a picture: never a file it inspects (by any name that leads to
// it), the history, or any other file; a missing name is simply written.
TEST_F(Scratch, APictureNeverReplacesAnInspectedFileTheHistoryOrAFileThatIsNotAPicture) {
  // c.bin is a copy of identity.bin. link.png is a relative symlink to it and hard.png is a second
  // hard link to the same inode, so all three names lead to the same inspected bytes.
  const std::string identity = FileBytes(Golden("identity.bin"));
  const std::string cal = Path("c.bin");
  std::ofstream(cal, std::ios::binary) << identity;
  ASSERT_EQ(::symlink("c.bin", Path("link.png").c_str()), 0);
  ASSERT_EQ(::link(cal.c_str(), Path("hard.png").c_str()), 0);
  std::ofstream(Path("notes.txt")) << "the lab's notes";
  std::ofstream(Path("empty.png")).flush();
  // The history path is the one main placed in the environment, which is the tests' own history.
  const std::string history = qEnvironmentVariable(history::kHistoryVariable).toStdString();
  const std::string inspected = "it is " + cal + ", one of the files inspected";
  const std::string notAPicture =
      "an existing file that is not a PNG picture, which is left as it is";
  struct Case {
    std::string picture;
    std::string reason;  ///< empty: written
  };
  // new.png appears twice: the first run creates it, and the second finds a valid PNG under that
  // name and must replace it.
  const Case cases[] = {
      {cal, inspected},
      {Path("link.png"), inspected},
      {Path("hard.png"), inspected},
      {history, "it is the calibration history"},
      {Path("notes.txt"), notAPicture},
      {Path("empty.png"), notAPicture},
      {Path("new.png"), ""},
      {Path("new.png"), ""},  // now a picture, which is replaced
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    // Bytes are taken before each run so that a refused write can be shown to leave the target,
    // and the history, byte for byte unchanged.
    const std::string before = FileBytes(c.picture);
    const std::string historyBefore = FileBytes(history);
    const Outcome run = Inspect({"--plot", QString::fromStdString(c.picture), "--size", "300x200",
                                 QString::fromStdString(cal)});
    EXPECT_TRUE(run.out.contains("identity:   yes")) << "the report is printed all the same";
    if (c.reason.empty()) {
      EXPECT_EQ(run.status, 0) << run.err.toStdString();
      EXPECT_EQ(QImage(QString::fromStdString(c.picture)).size(), QSize(300, 200));
      continue;
    }
    EXPECT_EQ(run.status, 1);
    // The whole of standard error must be exactly this one line, with the program's name as
    // prefix.
    EXPECT_EQ(run.err.toStdString(),
              "systemcal-inspect: cannot write the picture " + c.picture + ": " + c.reason + "\n");
    EXPECT_EQ(FileBytes(c.picture), before);
    EXPECT_EQ(FileBytes(history), historyBefore);
  }
  // After all the runs, the inspected file still holds the identity bytes.
  EXPECT_EQ(FileBytes(cal), identity);
}

// The picture's name is used as the bytes given: one that is not UTF-8 is written under that
// name, never under the name with replacement characters, which here leads to the lab's notes.
TEST_F(Scratch, APictureNameThatIsNotUtf8IsWrittenUnderThatName) {
  // EF BF BD is the UTF-8 form of U+FFFD, so the symlink's name is exactly what a
  // replacement-character conversion of pic\377.png would produce. A write under that name would
  // land in notes.txt.
  std::ofstream(Path("notes.txt")) << "the lab's notes";
  ASSERT_EQ(::symlink("notes.txt", Path("pic\xef\xbf\xbd.png").c_str()), 0);
  const Outcome run =
      InspectInShell("cd \"$2\" && exec \"$1\" --plot \"$(printf 'pic\\377.png')\" " +
                         QString::fromStdString(Golden("identity.bin")),
                     dir_.path());
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(FileBytes(Path("notes.txt")), "the lab's notes");
  // A QString cannot name it: the bytes themselves.
  const std::string written = dir_.path().toStdString() + "/pic\xff.png";
  // The picture must exist under the raw 0xFF name and begin with the PNG signature.
  EXPECT_TRUE(FileBytes(written).starts_with("\x89PNG\r\n\x1a\n"));
  std::remove(written.c_str());
}

// Names from outside reach the terminal escaped, on standard output and on standard error.
TEST_F(Scratch, HostileNamesAreShownEscaped) {
  // The name holds ESC, a newline and other bytes that a terminal would act on. shown is the form
  // the output must use, with each such byte written as \x and two hex digits while printable
  // bytes are kept.
  const std::string hostile = Path("cal\x1b[2K\n.bin");
  std::ofstream(hostile, std::ios::binary) << FileBytes(Golden("identity.bin"));
  const std::string shown = Path("cal\\x1b[2K\\x0a.bin");
  const std::string history = qEnvironmentVariable(history::kHistoryVariable).toStdString();
  const std::string notes = Path("h\x1b]8;;x\x07.sqlite3");
  std::ofstream(notes) << "not a database";
  // For this one run, the history variable points at a text file with a hostile name, so that the
  // history note is escaped too. It is set back right after the run.
  qputenv(history::kHistoryVariable, QByteArray::fromStdString(notes));
  const Outcome run =
      Inspect({"--plot", QString::fromStdString(Path("\x1b[2J.png/x.png")),
               QString::fromStdString(hostile), QString::fromStdString(Path("gone\r.bin"))});
  qputenv(history::kHistoryVariable, QByteArray::fromStdString(history));
  const std::string out = run.out.toStdString(), err = run.err.toStdString();
  // rfind with position 0 checks that standard output starts with the escaped name followed by its
  // report.
  EXPECT_EQ(out.rfind(shown + "\n  size:", 0), 0u) << out;
  EXPECT_NE(err.find("systemcal-inspect: Cannot read file " + Path("gone\\x0d.bin")),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("systemcal-inspect: note: History " + Path("h\\x1b]8;;x\\x07.sqlite3")),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("systemcal-inspect: cannot write the picture " + Path("\\x1b[2J.png/x.png")),
            std::string::npos)
      << err;
  // Neither stream may contain ESC, CR or BEL anywhere, wherever in the output they might have
  // come from.
  for (const std::string& text : {out, err})
    EXPECT_EQ(text.find_first_of("\x1b\r\x07"), std::string::npos) << text;
  // An unknown option is echoed back escaped as well, and the run still exits with the usage
  // status 2.
  const Outcome usage = Inspect({"--\x1b[2J", QString::fromStdString(hostile)});
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(usage.err.startsWith("systemcal-inspect: unknown option --\\x1b[2J\n"))
      << usage.err.toStdString();
}

// ---- The chart at every size ----------------------------------------------------------------

struct Charted {
  const char* what;
  std::vector<const char*> files;
};

// At the smallest picture the curves still show, and at no size do two tick labels meet.
TEST(ChartLayout, TheCurvesShowAndNoTwoTickLabelsMeet) {
  // The sizes include the smallest allowed picture, one pixel more in each direction, and the two
  // extremes of tall-and-narrow and wide-and-short.
  const Charted charts[] = {
      {"one file", {"clipped.bin"}},
      {"two files", {"identity.bin", "measured.bin"}},
      {"four files", {"identity.bin", "measured.bin", "clipped.bin", "offset_100.bin"}}};
  const QSize sizes[] = {{200, 150}, {201, 151},  {240, 8000}, {320, 200},
                         {640, 400}, {1200, 720}, {8000, 150}};
  // A painter on a one-pixel image gives the default font, so the metrics measure labels the same
  // way the chart is laid out.
  QImage probe(1, 1, QImage::Format_RGB32);
  QPainter painter(&probe);  // the font DrawChart draws with
  const QFontMetrics metrics(painter.font());
  painter.end();
  for (const Charted& c : charts) {
    std::vector<FileReport> reports;
    for (const char* file : c.files) reports.push_back(InspectFile(Golden(file)));
    const tools::Chart chart = CorrectionChart(reports);
    for (const QSize& size : sizes) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(size.width()) + "x" +
                   std::to_string(size.height()));
      const tools::ChartLayout layout = tools::LayOutChart(chart, size, metrics);
      const QRectF image(QPointF(0, 0), size);
      // The plot must keep at least half of the height that is left after 96 pixels, less one for
      // rounding: at 150 high that is (150 - 96) / 2 - 1 = 26.
      EXPECT_GE(layout.plot.height(), (size.height() - 96) / 2.0 - 1) << "the plot keeps half";
      EXPECT_GE(layout.xTicks.size(), 2u);
      EXPECT_GE(layout.yTicks.size(), 2u);
      // The x and y label boxes are gathered into one list, so an x label that meets a y label
      // near the corner is also caught.
      std::vector<QRectF> boxes;
      for (const auto* ticks : {&layout.xTicks, &layout.yTicks}) {
        for (const tools::TickLabel& t : *ticks) boxes.push_back(t.box);
      }
      for (std::size_t a = 0; a < boxes.size(); ++a) {
        EXPECT_TRUE(image.contains(boxes[a])) << "label " << a << " leaves the picture";
        for (std::size_t b = a + 1; b < boxes.size(); ++b) {
          EXPECT_FALSE(boxes[a].intersects(boxes[b])) << "labels " << a << " and " << b;
        }
      }
    }
  }

  // The smallest picture of two files: both curves inside the plot.
  std::vector<FileReport> reports;
  reports.push_back(InspectFile(Golden("identity.bin")));
  reports.push_back(InspectFile(Golden("offset_100.bin")));
  const QImage image = PlotCorrections(reports, QSize(200, 150));
  const tools::ChartLayout layout =
      tools::LayOutChart(CorrectionChart(reports), QSize(200, 150), metrics);
  // The plot is shrunk by 2 pixels on each side so that the frame and axis pixels are not taken
  // for curves.
  const QRect plot = layout.plot.toRect().adjusted(2, 2, -2, -2);
  ASSERT_GT(plot.height(), 10);
  // Lines this thin are blended with the white around them: their hue tells them apart.
  const auto columnHasHue = [&](int x, QColor color) {
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
      const QColor c = image.pixelColor(x, y);
      // Requiring a saturation above 80 rules out white, grey and black, whose hue carries no
      // meaning. A hue within 25 degrees of the curve's colour then counts as that curve.
      if (c.hsvSaturation() > 80 && std::abs(c.hsvHue() - color.hsvHue()) < 25) return true;
    }
    return false;
  };
  const QColor kFirst(31, 119, 180), kSecond(214, 39, 40), kDifference(44, 160, 44);
  // The columns sit at a quarter of the width, at the middle, and 10 pixels in from the right
  // edge.
  for (int x : {plot.left() + plot.width() / 4, plot.center().x(), plot.right() - 10}) {
    EXPECT_TRUE(columnHasHue(x, kFirst)) << x;
    EXPECT_TRUE(columnHasHue(x, kSecond) || columnHasHue(x, kDifference)) << x;
  }
}

// The history's records of a file, as a user sees them, and a history that cannot be read,
// which never changes the exit status.
TEST_F(Scratch, CommandLineNamesTheRecordsThatWroteAFile) {
  const std::string history = qEnvironmentVariable(history::kHistoryVariable).toStdString();
  const std::string identity = Golden("identity.bin");
  // Reads identity.bin's table so that the record added below carries its encoded bytes, which
  // ties the record to that file's contents.
  calib::CalTable table{};
  calib::ReadCalFile(identity, table);
  {
    history::Recorder h = history::OpenForRecording(history);
    history::Record r;
    r.time = "2026-12-16T17:20:05Z";
    r.file = identity;
    h.Add(r, calib::EncodeCalTable(table));
  }
  const QString measured = QString::fromStdString(Golden("measured.bin"));
  const Outcome text = Inspect({QString::fromStdString(identity), measured});
  EXPECT_EQ(text.status, 0);
  EXPECT_TRUE(text.out.contains("  history:    record 1 (2026-12-16T17:20:05Z)\n"))
      << text.out.toStdString();
  EXPECT_TRUE(text.out.contains("  history:    not in the history\n")) << text.out.toStdString();
  // In JSON, the records come as an array of record numbers, and a file not in the history gets an
  // empty array.
  const auto json = nlohmann::json::parse(
      Inspect({"--json", QString::fromStdString(identity), measured}).out.toStdString());
  EXPECT_EQ(json["files"][0]["records"], nlohmann::json::array({1}));
  EXPECT_EQ(json["files"][1]["records"], nlohmann::json::array());

  // Not a history of ours, or a damaged one: no records, a note, exit status 0, every file left
  // as it is.
  const std::string notes = Path("notes.sqlite3");
  std::ofstream(notes) << "not a database";
  const std::string wal = Path("wal.sqlite3");
  // The insert stays in the -wal file because autocheckpoint is off and the connection stays open
  // through the loop. Comparing that file's bytes therefore shows whether the inspector
  // checkpointed or wrote to someone else's database.
  SQLite::Database other(wal, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  other.exec(
      "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
      " CREATE TABLE notes (text); INSERT INTO notes VALUES ('week 51')");
  const std::string damaged = Path("damaged.sqlite3");
  history::testing::MakeDamagedHistory(damaged);
  struct Case {
    std::string path;
    std::string reason;
  };
  for (const Case& c :
       {Case{notes, "file is not a database"},
        Case{wal, "not a calibration history: another program's database in WAL mode"},
        Case{damaged, "damaged ("}}) {
    SCOPED_TRACE(c.path);
    const std::string before = history::testing::HistoryTest::ReadBytes(c.path);
    const std::string walBefore = history::testing::HistoryTest::ReadBytes(wal + "-wal");
    // The variable is pointed at each unreadable history for one run only and then restored, so
    // later runs use the tests' own history again.
    qputenv(history::kHistoryVariable, QByteArray::fromStdString(c.path));
    const Outcome unread = Inspect({"--json", QString::fromStdString(identity)});
    qputenv(history::kHistoryVariable, QByteArray::fromStdString(history));
    EXPECT_EQ(unread.status, 0);
    // The note starts with the history's path and the reason and ends with ": no records shown",
    // while the exit status stays 0 and every file keeps its bytes.
    EXPECT_TRUE(unread.err.startsWith(
        QString::fromStdString("systemcal-inspect: note: History " + c.path + ": " + c.reason)))
        << unread.err.toStdString();
    EXPECT_TRUE(unread.err.endsWith(": no records shown\n")) << unread.err.toStdString();
    EXPECT_EQ(nlohmann::json::parse(unread.out.toStdString())["files"][0]["records"],
              nlohmann::json::array());
    EXPECT_TRUE(history::testing::HistoryTest::ReadBytes(c.path) == before);
    EXPECT_TRUE(history::testing::HistoryTest::ReadBytes(wal + "-wal") == walBefore);
  }
}

// Warnings change nothing of the exit status: a readable file of the right size is exit 0.
TEST(CommandLine, WarningsInTextAndJson) {
  // clipped.bin has gain 1.25 and many high-clipped entries, so it triggers warnings; the exit
  // status is still 0.
  const QString clipped = QString::fromStdString(Golden("clipped.bin"));
  const Outcome text = Inspect({clipped});
  EXPECT_EQ(text.status, 0);
  EXPECT_TRUE(text.out.contains("  warning:    The gain is 1.25, outside 0.9 to 1.1"))
      << text.out.toStdString();
  const auto json = nlohmann::ordered_json::parse(Inspect({"--json", clipped}).out.toStdString());
  const auto& warnings = json["files"][0]["warnings"];
  // In JSON, the clippedHigh warning comes before the gain warning, and each warning has exactly a
  // code and a text, in that order.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0]["code"], "clippedHigh");
  EXPECT_EQ(warnings[1]["code"], "gain");
  std::vector<std::string> keys;
  for (const auto& [key, value] : warnings[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"code", "text"}));
}

}  // namespace
}  // namespace inspect

int main(int argc, char** argv) {
  // Setting the platform to offscreen before the QGuiApplication is made lets fonts and painting
  // work without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // A history of the tests' own, empty until a test fills it: never the user's.
  QTemporaryDir historyDir;
  const std::string history = historyDir.filePath("history.sqlite3").toStdString();
  // Creates the empty history file. The returned recorder is discarded at once, so it is not held
  // while the tests run.
  history::OpenForRecording(history);
  qputenv(history::kHistoryVariable, QByteArray::fromStdString(history));
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed gtest's own flags from argc and argv, so QGuiApplication
  // sees only what is left. historyDir lives until RUN_ALL_TESTS returns, so the test history
  // lasts for every test.
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
