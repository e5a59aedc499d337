#include "wizard/table_to_save.h"

#include <algorithm>
#include <memory>

#include "calib/cal_file.h"
#include "calib/table_analysis.h"

namespace wizard {

TableToSave FormTableToSave(const std::string& path, const calib::Coefficients& c) {
  calib::RequireMeasured(path, c);
  auto table = std::make_unique<calib::CalTable>();
  calib::FormCalTable(c, *table);
  TableToSave save{calib::EncodeCalTable(*table), {}};
  std::vector<calib::TableWarning> warnings =
      calib::TableWarnings(*table, calib::AnalyseTable(*table));
  const bool wrong = std::any_of(warnings.begin(), warnings.end(), [](const auto& warning) {
    return warning.code == "gain" || warning.code == "offset";
  });
  if (wrong) save.doubts = std::move(warnings);
  return save;
}

std::string SaveAnywayQuestion(const std::vector<calib::TableWarning>& doubts) {
  std::string text = "This calibration looks wrong:\n";
  for (const calib::TableWarning& doubt : doubts) text += "\n" + doubt.text;
  return text + "\n\nSave it anyway?";
}

}  // namespace wizard
