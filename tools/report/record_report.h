#pragma once
// The printed record of one calibration, as a lab's auditor asks for it: who calibrated which
// board, when, on which station and against which reference; the two points as found and as
// left; the coefficients; the files; what looks wrong about the table; when it is due again;
// the notes; and the correction curve. A PDF whose text a reader can search and copy. Names,
// paths and notes from the history are shown as text, escaped as the terminal output escapes
// them, and nothing in the PDF is a link.

#include <ctime>
#include <optional>
#include <string>

#include "history/record.h"

namespace record_report {

enum class Paper { A4, Letter };

// "NAME:ID": the station's host name as recorded with the run; where it is empty, the first 8
// hexadecimal digits of the station id; where both are empty, the id alone.
std::string RecordNumber(const history::Record& record);

struct PrintedRecord {
  std::string pdf;  ///< the document's bytes
  int pages = 0;
};

// The printed record of `record`, whose table (the bytes the run wrote) is `table`, none where
// the history does not hold it; `printed` is the time the footer gives. Needs a
// QGuiApplication, which the offscreen platform will do, for the fonts.
// `number` is the record's name on its pages: RecordNumber(record) where none is given (a lab
// names its records as --lab list does).
PrintedRecord PrintRecord(const history::Record& record, const std::optional<std::string>& table,
                          Paper paper, std::time_t printed,
                          const std::optional<std::string>& number = std::nullopt);

}  // namespace record_report
