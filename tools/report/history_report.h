#pragma once
// systemcal-history report: the printed record of one of the history's records, written as a
// PDF file the way every other file of ours is written, whole or not at all: a new file, or
// with --force in place of what has the name, and never over the history itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "history/history.h"
#include "tools/report/record_report.h"

namespace history_report {

struct Outcome {
  int status = 0;       ///< 0 written; 1 a failure; 2 a usage mistake
  std::string out;      ///< for stdout: what was written where
  std::string problem;  ///< with status 1 or 2: what went wrong, as it stands (not escaped)
};

// A record to print: its name on the pages and its table, checked against its SHA-256; none
// where its source lacks the table.
struct RecordToPrint {
  history::Record record;
  std::string number;
  std::optional<std::string> table;
};
// Gives the record an ID names, or raises std::runtime_error saying why in one line
// (HistoryError for a history that cannot be read).
using RecordSource = std::function<RecordToPrint(const std::string& id)>;

// `args` after "report": ID --pdf FILE [--paper a4|letter] [--force], the record ID names taken
// from `source`; `numbered`: an ID is a record's number, anything else a usage mistake. The PDF
// is never written over the history at `historyPath`. Starts a QGuiApplication on the offscreen
// platform for the fonts where the process has none.
Outcome Run(const std::vector<std::string>& args, const std::string& historyPath,
            const RecordSource& source, bool numbered);

// Raised by WriteReport; the message names the file and the reason.
class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the printed record of `record`, a record of `h`, to `pdf`. Raises ReportError for a
// file that cannot be written, or one that exists where `force` is not given ("PATH exists:
// give --force to replace it"), and HistoryError for a history that cannot be read. Needs a
// QGuiApplication.
record_report::PrintedRecord WriteReport(const history::Reader& h, const history::Record& record,
                                         const std::string& pdf, record_report::Paper paper,
                                         bool force);

}  // namespace history_report
