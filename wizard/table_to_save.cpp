/*
 * Forms the calibration file's bytes once from the coefficients and collects the table's warnings,
 * keeping them as doubts only when one concerns gain or offset. FinishWarnings then merges point
 * and table warnings, and SaveAnywayQuestion turns that list into the prompt.
 */
#include "wizard/table_to_save.h"

#include <algorithm>
#include <memory>

#include "calib/cal_file.h"
#include "calib/table_analysis.h"

namespace wizard {

TableToSave FormTableToSave(const std::string& path, const calib::Coefficients& c) {
  // Runs first, so a NotSet coefficient is refused before any table is formed.
  calib::RequireMeasured(path, c);
  auto table = std::make_unique<calib::CalTable>();
  calib::FormCalTable(c, *table);
  TableToSave save{calib::EncodeCalTable(*table), {}, {}};
  std::vector<calib::TableWarning> warnings =
      calib::TableWarnings(*table, calib::AnalyseTable(*table));
  const bool wrong = std::any_of(warnings.begin(), warnings.end(), [](const auto& warning) {
    return warning.code == "gain" || warning.code == "offset";
  });
  // A table with only clipping warnings leaves doubts empty.
  if (wrong) save.doubts = warnings;
  save.warnings = std::move(warnings);
  return save;
}

std::vector<calib::PointWarning> FinishWarnings(const std::vector<calib::PointWarning>& points,
                                                const TableToSave& table) {
  // One point warning plus a clipping-only table still returns both, since the table's warnings
  // are appended whenever the list is not empty.
  if (points.empty() && table.doubts.empty()) return {};
  std::vector<calib::PointWarning> all = points;
  for (const calib::TableWarning& w : table.warnings) all.push_back({w.code, "table", w.text});
  return all;
}

std::string SaveAnywayQuestion(const std::vector<calib::PointWarning>& warnings) {
  std::string text = "This calibration looks wrong:\n";
  // Each sentence follows a line break, so the first sits after a blank line.
  for (const calib::PointWarning& warning : warnings) text += "\n" + warning.text;
  return text + "\n\nSave it anyway?";
}

}  // namespace wizard
