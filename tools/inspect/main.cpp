// systemcal-inspect: reports what calibration files hold; see --help.
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "history/location.h"
#include "tools/common/terminal_text.h"
#include "tools/inspect/inspect.h"
#include "tools/inspect/inspect_history.h"
#include "tools/inspect/inspect_picture.h"

namespace {

// Printed to stderr after every usage problem, just before the exit with status 2.
constexpr char kUsage[] =
    "usage: systemcal-inspect [--json] [--plot PNG [--size WIDTHxHEIGHT]] FILE...\n"
    "       systemcal-inspect --help\n";

constexpr char kHelp[] = R"(systemcal-inspect: what calibration files hold.

usage: systemcal-inspect [--json] [--plot PNG [--size WIDTHxHEIGHT]] FILE...
       systemcal-inspect --help

A calibration file holds 65,536 little-endian 16-bit entries, 131,072 bytes without a header:
entry i is the corrected count the board reports for raw count i. For each FILE this prints
its size, its SHA-256, whether it is the identity table and whether its entries never
decrease, the straight line fitted by least squares to its unclipped entries (those strictly
between 0 and 65535), entry = raw x gain + offset, with the largest distance of such an entry
from that line in counts (about 0.5 for a file written by systemcal), and how many entries are
0 and how many 65535, with the raw counts where each clipped stretch runs. With exactly two
files it also gives their difference entry by entry, second minus first: the largest in
magnitude with the raw count where it first lies, and the mean magnitude.

For each file it also names the records of the calibration history that wrote its content (id
and time), or says "not in the history"; the history (SYSTEMCAL_HISTORY, else
$XDG_DATA_HOME/systemcal/history.sqlite3) is only read, and one that is missing or cannot be
read gives a note instead. And it warns of what looks wrong about the table: more than 5 % of
the entries at 0 or at 65535, a gain outside 0.9 to 1.1, an offset beyond 3,277 counts (5 % of
the scale), entries that decrease. The text shows control characters of names escaped, as git
does (\x1b for ESC, \u0085 for a C1 character, \\ for a backslash); the JSON holds them as
they are.

Options:
  --json                 print one JSON object instead of the text:
                         {"files": [{"file", "bytes", "sha256", "identity", "monotonic",
                         "gain", "offset", "maxDeviation", "clippedLow", "clippedHigh",
                         "records", "warnings"}, ...],
                         "difference": {"max", "mean", "atRaw"} or null}; gain, offset and
                         maxDeviation are null when no line can be fitted; clippedLow and
                         clippedHigh count the entries equal to 0 and to 65535; records
                         lists the ids of the history's records of the file; warnings is
                         [{"code", "text"}], code being clippedLow, clippedHigh, gain, offset or
                         notMonotonic; a file that cannot be used appears as {"file", "error"}
  --plot PNG             also draw the correction, entry - raw against the raw count, of every
                         file (for two files also their difference) into the PNG image PNG;
                         an existing PNG is replaced only if it is a PNG picture, and never
                         if it is one of the FILEs or the calibration history
  --size WIDTHxHEIGHT    the image's size in pixels, from 200x150 to 8000x8000 (default
                         1200x720)
  --help                 print this help and exit

Exit status: 0 when every file could be inspected (and the picture written); 1 when a file is
missing, unreadable, a directory or not exactly 131,072 bytes, or the picture cannot be
written: the other files are still reported; 2 on an unknown option or without a FILE.
Neither the warnings nor the history change it.
)";

// Filled only by ParseOptions, which exits rather than return options with no FILE, or with --size
// but no --plot.
struct Options {
  bool json = false;
  std::optional<std::string> plot;
  QSize size{1200, 720};
  std::vector<std::string> files;
};

// A picture of the largest size takes 256 MB while it is drawn.
constexpr int kMinWidth = 200;
constexpr int kMinHeight = 150;
constexpr int kMaxSide = 8000;

// Every message names paths or arguments from outside: shown escaped, as the report is.
void Say(const std::string& message) {
  // The fixed prefix is printed as it is; only the message passes through TerminalText.
  std::fprintf(stderr, "systemcal-inspect: %s\n", tools::TerminalText(message).c_str());
}

// Exits from anywhere in parsing, so no caller ever receives options that failed a check.
[[noreturn]] void Usage(const std::string& problem) {
  Say(problem);
  std::fputs(kUsage, stderr);
  std::exit(2);
}

// Both halves must be consumed whole by stoi. "1200x720" passes, while "12a0x720" stops after 2 of
// the 4 width characters and fails. Non-numbers and out-of-range values also reach Usage through
// the catch. The bounds are checked afterwards, so "100x720" is refused as out of range.
QSize ParseSize(std::string_view text) {
  const std::size_t x = text.find('x');
  int width = 0, height = 0;
  try {
    std::size_t used = 0;
    if (x == std::string_view::npos) throw std::invalid_argument("no x");
    width = std::stoi(std::string(text.substr(0, x)), &used);
    if (used != x) throw std::invalid_argument("width");
    const std::string rest(text.substr(x + 1));
    height = std::stoi(rest, &used);
    if (used != rest.size()) throw std::invalid_argument("height");
  } catch (const std::exception&) {
    Usage("--size needs WIDTHxHEIGHT, for example 1200x720");
  }
  if (width < kMinWidth || height < kMinHeight || width > kMaxSide || height > kMaxSide)
    Usage("--size must lie between 200x150 and 8000x8000, not " + std::string(text));
  return {width, height};
}

// Options and files may be mixed in any order. A later --plot or --size replaces an earlier one,
// "--" makes every following argument a file, and a lone "-" is taken as a file name. --help exits
// at once with status 0, unless a usage error comes before it.
Options ParseOptions(int argc, char** argv) {
  Options o;
  bool sizeGiven = false;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--help") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "--plot" || arg == "--size") {
      if (k + 1 >= argc) Usage(std::string(arg) + " needs a value");
      const std::string_view value = argv[++k];
      if (arg == "--plot") {
        o.plot = std::string(value);
      } else {
        o.size = ParseSize(value);
        sizeGiven = true;
      }
    } else if (arg == "--") {
      for (++k; k < argc; ++k) o.files.emplace_back(argv[k]);
    } else if (arg.starts_with("-") && arg != "-") {
      Usage("unknown option " + std::string(arg));
    } else {
      o.files.emplace_back(arg);
    }
  }
  if (o.files.empty()) Usage("no FILE given");
  // Checked after the loop, so --size may come before --plot.
  if (sizeGiven && !o.plot) Usage("--size goes with --plot");
  return o;
}

}  // namespace

// Each file is inspected on its own. A failure is reported on stderr and sets status 1, and the
// other files are still reported.
int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  std::vector<inspect::FileReport> reports;
  int status = 0;
  for (const std::string& file : o.files) {
    reports.push_back(inspect::InspectFile(file));
    if (reports.back().error) {
      Say(*reports.back().error);
      status = 1;
    }
  }
  // The history never changes the exit status: at worst a note.
  std::optional<std::string> note;
  // Stays empty when HistoryPath throws; WritePicture then skips its comparison with the history.
  std::string historyPath;
  try {
    historyPath = history::HistoryPath();
    note = inspect::AddHistoryRecords(reports, historyPath);
  } catch (const history::HistoryError& e) {
    note = std::string(e.what()) + ": no records shown";
  }
  if (note) Say("note: " + *note);
  const std::string report = o.json ? inspect::JsonReport(reports) : inspect::TextReport(reports);
  std::fputs(report.c_str(), stdout);

  if (o.plot) {
    // Fonts need an application object; no display is needed, and what the platform layer has
    // to say about the missing one is of no use here.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable set just above must precede the QGuiApplication, which picks its
    // platform when it is constructed. This handler passes on only critical and fatal messages,
    // escaped like every other message.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtCriticalMsg || type == QtFatalMsg) Say(text.toStdString());
    });
    // Qt gets only the program's name, so none of the tool's arguments is read as a Qt option.
    // appArgc must live as long as app, and it does.
    int appArgc = 1;
    QGuiApplication app(appArgc, argv);
    // The picture is drawn and written even when some files failed; only the usable ones appear in
    // it.
    const QImage image = inspect::PlotCorrections(reports, o.size);
    if (const std::optional<std::string> problem =
            inspect::WritePicture(image, *o.plot, o.files, historyPath)) {
      Say("cannot write the picture " + *o.plot + ": " + *problem);
      status = 1;
    }
  }
  return status;
}
