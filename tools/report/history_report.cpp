/*
 * Prints one calibration record of the history to a PDF file. Run parses the arguments, gets the
 * record for the ID from the caller's RecordSource, makes sure a QGuiApplication exists for fonts,
 * and writes through WritePdf. WriteReport does the same for a record already read from a Reader.
 * WritePdf never writes over the history and replaces an existing file only with --force. Failures
 * come back as an Outcome: status 2 for usage, status 1 for the source, the report or the history.
 */
#include "tools/report/history_report.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "calib/file_write.h"
#include "calib/same_file.h"
#include "history/station_records.h"
#include "tools/common/terminal_text.h"

namespace history_report {

namespace {

// Thrown only by Parse; Run turns it into status 2.
struct UsageError {
  std::string problem;
};

struct Options {
  std::string id;
  std::string pdf;
  record_report::Paper paper = record_report::Paper::A4;
  bool force = false;
};

// The ID is kept as given: a record's number, checked here where `numbered`, or a lab's
// STATION:ID, which its source checks.
Options Parse(const std::vector<std::string>& args, bool numbered) {
  // Exactly one positional ID and a non-empty --pdf are required. --force takes no value, and a
  // repeated --paper replaces the earlier one.
  Options o;
  bool idGiven = false, pdfGiven = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg == "--force") {
      o.force = true;
    } else if (arg == "--pdf" || arg == "--paper") {
      if (k + 1 >= args.size()) throw UsageError{arg + " needs a value"};
      const std::string& value = args[++k];
      if (arg == "--pdf") {
        if (value.empty()) throw UsageError{"--pdf needs a file name"};
        o.pdf = value;
        pdfGiven = true;
      } else if (value == "a4") {
        o.paper = record_report::Paper::A4;
      } else if (value == "letter") {
        o.paper = record_report::Paper::Letter;
      } else {
        throw UsageError{"--paper takes a4 or letter, not \"" + value + "\""};
      }
    } else if (arg.starts_with("-") || idGiven) {
      // Any argument starting with "-", even a lone "-", is taken as an option, so an ID can never
      // begin with one. A second ID is refused here too.
      throw UsageError{"report takes one ID, --pdf FILE, --paper and --force, not \"" + arg + "\""};
    } else {
      if (numbered && !history::RecordIdOf(arg))
        throw UsageError{"an ID is a record's number, not \"" + arg + "\""};
      o.id = arg;
      idGiven = true;
    }
  }
  if (!idGiven) throw UsageError{"report needs an ID"};
  if (!pdfGiven) throw UsageError{"report needs --pdf FILE"};
  return o;
}

// Fonts need an application object; no display is needed: the offscreen platform serves, and
// the environment is left as it is. What the platform has to say about the missing display is
// of no use here; only its errors are passed on.
class FontsAvailable {
 public:
  // When an application already exists, it is used only if it is a QGuiApplication, and nothing is
  // owned, so the destructor does nothing. Otherwise one is created with "-platform offscreen"
  // among its arguments.
  FontsAvailable() {
    if (QCoreApplication::instance()) {
      if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw ReportError("a printed record needs a QGuiApplication for its fonts");
      return;
    }
    previous_ =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
          if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "systemcal-history: %s\n",
                         tools::TerminalText(text.toStdString()).c_str());
        });
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  // The application is destroyed before the previous handler is restored, so messages from its
  // teardown are still filtered.
  ~FontsAvailable() {
    if (!app_) return;
    app_.reset();
    qInstallMessageHandler(previous_);
  }
  FontsAvailable(const FontsAvailable&) = delete;
  FontsAvailable& operator=(const FontsAvailable&) = delete;

 private:
  QtMessageHandler previous_ = nullptr;
  // Qt keeps argc and argv for the application's lifetime, so they are members that outlive app_.
  // The arrays are writable because argv is char**, and each is sized to hold its text and
  // terminator.
  char name_[18] = "systemcal-history";
  char option_[10] = "-platform";
  char platform_[10] = "offscreen";
  int argc_ = 3;
  char* argv_[4] = {name_, option_, platform_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

}  // namespace

namespace {

// The history check runs before printing, whatever --force says. The PDF is stamped with the
// current time.
record_report::PrintedRecord WritePdf(const std::string& historyPath, const RecordToPrint& r,
                                      const std::string& pdf, record_report::Paper paper,
                                      bool force) {
  // --force is for an old report, never for the record of every calibration.
  if (calib::SameFile(pdf, historyPath) || calib::SameEntry(pdf, historyPath))
    throw ReportError(pdf + " is the calibration history: a report is never written over it");
  const record_report::PrintedRecord printed =
      record_report::PrintRecord(r.record, r.table, paper, std::time(nullptr), r.number);
  // FileExistsError is caught ahead of FileWriteError, so an existing file gets the --force hint.
  try {
    if (force)
      calib::SaveFile(pdf, printed.pdf);
    else
      calib::SaveNewFile(pdf, printed.pdf);
  } catch (const calib::FileExistsError&) {
    throw ReportError(pdf + " exists: give --force to replace it");
  } catch (const calib::FileWriteError& e) {
    throw ReportError(e.what());
  }
  return printed;
}

}  // namespace

record_report::PrintedRecord WriteReport(const history::Reader& h, const history::Record& record,
                                         const std::string& pdf, record_report::Paper paper,
                                         bool force) {
  // The table printed is the history's content for the record's sha256, read from the same Reader
  // whose path guards the write.
  return WritePdf(h.Path(), {record, record_report::RecordNumber(record), h.Content(record.sha256)},
                  pdf, paper, force);
}

// The font application is created only after the source has found the record, so a bad ID never
// starts Qt. The names in the success line are escaped; error texts are passed on as they are.
Outcome Run(const std::vector<std::string>& args, const std::string& historyPath,
            const RecordSource& source, bool numbered) {
  try {
    const Options o = Parse(args, numbered);
    RecordToPrint r;
    try {
      r = source(o.id);
    } catch (const history::HistoryError&) {
      // A HistoryError is rethrown to the outer handler, which returns its message with status 1.
      // Any other exception from the source ends with status 1 right here.
      throw;
    } catch (const std::exception& e) {
      return {1, {}, e.what()};
    }
    const FontsAvailable fonts;
    const record_report::PrintedRecord printed = WritePdf(historyPath, r, o.pdf, o.paper, o.force);
    return {0,
            "Wrote the calibration record " + tools::TerminalText(r.number) + " (" +
                std::to_string(printed.pages) + (printed.pages == 1 ? " page" : " pages") +
                ") to " + tools::TerminalText(o.pdf) + "\n",
            {}};
  } catch (const UsageError& e) {
    return {2, {}, e.problem};
  } catch (const ReportError& e) {
    return {1, {}, e.what()};
  } catch (const history::HistoryError& e) {
    return {1, {}, e.what()};
  }
}

}  // namespace history_report
