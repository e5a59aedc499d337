// systemcal-walkthrough: one complete calibration of a simulated board through the real
// wizard, offscreen, with a screenshot of every page and a check of the file it wrote.
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "tools/walkthrough/walkthrough.h"
#include "ui/framework.h"

namespace {

// Printed whole to standard output by --help, and to standard error after each complaint that
// Usage reports.
constexpr char kUsage[] =
    "Usage: systemcal-walkthrough [options]\n"
    "Runs the calibration wizard offscreen against a simulated board with known errors, as a\n"
    "user would: range, offset point, gain point, confirm, save. Saves a PNG of every page and\n"
    "the calibration file, then loads the file into the board and sweeps the input across the\n"
    "range.\n"
    "\n"
    "  --range 0..7          input range, in the range list's order (default 1: +-10 V)\n"
    "  --differential        differential input (default single-ended)\n"
    "  --gain-error RATIO    the board's gain error, e.g. 0.008 for +0.8 % (default 0.004)\n"
    "  --offset-error COUNTS the board's offset error in counts (default -120)\n"
    "  --noise COUNTS        standard deviation of the reading noise (default 0)\n"
    "  --seed N              noise seed (default 1)\n"
    "  --out DIR             where the screenshots and the file go (default out/walkthrough),\n"
    "                        any folder name in UTF-8\n"
    "  --apply-offset VOLTS  apply this input at the offset point (default: the suggested one)\n"
    "  --apply-gain VOLTS    apply this input at the gain point (default: the suggested one)\n"
    "  --type-offset VOLTS   type this value at the offset point (default: the input applied)\n"
    "  --type-gain VOLTS     type this value at the gain point (default: the input applied)\n"
    "  --leave-untyped       leave the offset field as prefilled (\"0.0\")\n"
    "  --asset TAG           type TAG into the Save page's asset tag field (at most 64\n"
    "                        printable characters)\n"
    "  --save-anyway         when Finish asks whether to save a calibration that looks wrong\n"
    "                        (a point or the table draws a warning), answer Yes; by default\n"
    "                        it answers No, prints each warning as \"CODE: sentence\" on\n"
    "                        standard error and exits with 1\n"
    "  --help                this text\n";

// Exit status 2 marks a bad command line, apart from 1 for a walk that failed or was declined and
// 0 for success; being noreturn, it can end any branch that has no value to return.
[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr, "systemcal-walkthrough: %s\n\n%s", problem.c_str(), kUsage);
  std::exit(2);
}

// Only text that strtod consumes completely is accepted: "0.008" gives 0.008, while "", "1V" and
// "nan" are refused, and so is "1e999", which overflows to infinity.
double Number(std::string_view option, const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value))
    Usage(std::string(option) + " needs a number, not \"" + text + "\"");
  return value;
}

// Base 10 only, with both bounds inclusive: for --range, "7" passes and "8" is refused with "from
// 0 to 7".
long long Integer(std::string_view option, const char* text, long long low, long long high) {
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high)
    Usage(std::string(option) + " needs a whole number from " + std::to_string(low) + " to " +
          std::to_string(high) + ", not \"" + text + "\"");
  return value;
}

walkthrough::Options Parse(int argc, char** argv) {
  walkthrough::Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Moves i past the value it hands back, so the loop's own ++i goes on to the next option; an
    // option given last with no value ends in Usage.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage(std::string(arg) + " needs a value");
      return argv[++i];
    };
    // Exits at once, leaving any later options unread.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--range") {
      // Run checks the range again, against the length of the range list.
      o.range = static_cast<int>(Integer(arg, value(), 0, 7));
    } else if (arg == "--differential") {
      o.differential = true;
    } else if (arg == "--gain-error") {
      o.gainError = Number(arg, value());
      // A ratio such as -0.5 is accepted, while -1 and anything below it are refused.
      if (o.gainError <= -1.0) Usage("--gain-error must be above -1");
    } else if (arg == "--offset-error") {
      o.offsetError = Number(arg, value());
    } else if (arg == "--noise") {
      o.noise = Number(arg, value());
      if (o.noise < 0) Usage("--noise cannot be negative");
    } else if (arg == "--seed") {
      // The upper bound is the largest long long, since the text is parsed through strtoll; the
      // value is then stored unsigned.
      o.seed = static_cast<std::uint64_t>(Integer(arg, value(), 0, 0x7FFFFFFFFFFFFFFFLL));
    } else if (arg == "--apply-offset" || arg == "--apply-gain" || arg == "--type-offset" ||
               arg == "--type-gain") {
      // The text is checked as a number but kept as text, so that the field gets exactly what was
      // given: "5.000" is typed as "5.000", not as 5.
      const char* text = value();
      (void)Number(arg, text);
      (arg == "--apply-offset"  ? o.applyOffset
       : arg == "--apply-gain"  ? o.applyGain
       : arg == "--type-offset" ? o.typeOffset
                                : o.typeGain) = text;
    } else if (arg == "--leave-untyped") {
      o.leaveUntyped = true;
    } else if (arg == "--asset") {
      // The tag is trimmed, so " A1 " becomes "A1"; bytes that do not come back unchanged from
      // UTF-8 are refused, and the 64 limit counts QString units.
      const QByteArray tag = value();
      o.asset = QString::fromUtf8(tag).trimmed();
      if (o.asset.isEmpty() || o.asset.size() > 64 || o.asset.toUtf8() != tag.trimmed())
        Usage("--asset needs a tag of 1 to 64 characters in UTF-8");
    } else if (arg == "--save-anyway") {
      o.saveAnyway = true;
    } else if (arg == "--out") {
      const QByteArray folder = value();
      if (folder.isEmpty()) Usage("--out needs a folder");
      // The wizard's file name field holds text, and Qt names files in UTF-8: a name with bytes
      // that are not would be saved under another name.
      o.outDir = QString::fromUtf8(folder);
      if (o.outDir.toUtf8() != folder) Usage("--out needs a folder name in UTF-8");
    } else {
      Usage("unknown option \"" + std::string(arg) + "\"");
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const walkthrough::Options options = Parse(argc, argv);
  // Set before the Application exists, because Qt chooses its platform when the application is
  // constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The simulated board is set up in-process; a bench file would override it.
  qunsetenv("KORVEX_BENCH");
  // Qt sees only the program name, because the walkthrough's options have already been read.
  int qtArgc = 1;
  ui::Application app(qtArgc, argv);
  // The wizard closes after Finish, and the sweep and the report still follow, so closing the last
  // window must not quit the application.
  ui::Application::setQuitOnLastWindowClosed(false);
  // Declined is caught before std::exception because it derives from runtime_error; with the
  // handlers the other way round, its warnings would show only as what().
  try {
    const walkthrough::Result result = walkthrough::Run(options);
    // The report is printed only after a complete run, with the sweep lines last, where scripts
    // read them.
    std::fputs(walkthrough::Report(options, result).c_str(), stdout);
    // The file is written: a history that failed is said, not an error.
    if (!result.historyWarning.isEmpty())
      std::fprintf(stderr, "systemcal-walkthrough: %s\n", qPrintable(result.historyWarning));
  } catch (const walkthrough::Declined& declined) {
    std::fputs(
        "systemcal-walkthrough: Finish asked whether to save a calibration that looks "
        "wrong, and was answered No (--save-anyway saves it):\n",
        stderr);
    // Each warning is printed as "CODE: sentence", the form the usage text promises.
    for (const calib::PointWarning& w : declined.warnings)
      std::fprintf(stderr, "%s: %s\n", w.code.c_str(), w.text.c_str());
    return 1;
  } catch (const std::exception& e) {
    // Failures raised inside the walk already carry the "walkthrough: " prefix in their message.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
