#pragma once
// systemcal-inspect: what calibration files hold, for a person (text), for a program (JSON) and
// as a picture of their corrections.

#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calib/coefficients.h"
#include "calib/table_analysis.h"
#include "calib/table_warnings.h"
#include "tools/chart/chart.h"

namespace inspect {

struct HistoryRecord {
  std::int64_t id = 0;
  std::string time;
};

struct FileReport {
  std::string file;                  ///< the name as given
  std::optional<std::string> error;  ///< why the file cannot be used: names the path and reason
  std::string sha256;                ///< of its bytes, lower-case hexadecimal
  std::unique_ptr<calib::CalTable> table;
  calib::TableAnalysis analysis;
  std::vector<calib::TableWarning> warnings;  ///< what looks wrong about the table
  /// The history's records that wrote this content (inspect_history.h), newest first.
  std::vector<HistoryRecord> records;
  bool historyRead = false;  ///< the history could be read: records, even none, are known
};

// Reads and analyses one file; a file that cannot be used comes back with `error` set.
FileReport InspectFile(const std::string& path);

// The entry-by-entry difference of exactly two usable files, second minus first.
std::optional<calib::TableDifference> Difference(const std::vector<FileReport>& reports);

// The text leaves out the files that cannot be used (their errors go to stderr); the JSON holds
// them as {"file", "error"}. The text shows names and the history's texts escaped for a terminal
// (tools::TerminalText); the JSON holds them as they are.
std::string TextReport(const std::vector<FileReport>& reports);
std::string JsonReport(const std::vector<FileReport>& reports);

// The correction, entry - raw, against the raw count for every usable file (for two files also
// their difference), the clipped stretches shaded, gain and offset in the legend.
tools::Chart CorrectionChart(const std::vector<FileReport>& reports);
QImage PlotCorrections(const std::vector<FileReport>& reports, QSize size);

}  // namespace inspect
