#pragma once
// What Finish is about to write, formed once: the calibration file's bytes, which the write and
// the history's record both take, and what looks wrong about its table. A table whose gain or
// offset lies outside what a board can have is asked about before it is saved; clipping alone
// is not, as a board with large errors clips a little of every range.

#include <string>
#include <vector>

#include "calib/coefficients.h"
#include "calib/point_warnings.h"
#include "calib/table_warnings.h"

namespace wizard {

struct TableToSave {
  std::string bytes;  ///< the whole calibration file, calib::kCalFileBytes long
  /// Every warning the table draws (calib/table_warnings.h), clipping included, when one of
  /// them is for the gain or the offset; none otherwise.
  std::vector<calib::TableWarning> doubts;
  std::vector<calib::TableWarning> warnings;  ///< every warning the table draws
};

// Before anything else, WriteCalFile's refusal of a NotSet coefficient (calib::RequireMeasured),
// naming `path`.
TableToSave FormTableToSave(const std::string& path, const calib::Coefficients& c);

// What Finish asks about: none when neither point draws a warning and the table no doubt;
// otherwise every warning of the points, then every one of the table, its point "table".
std::vector<calib::PointWarning> FinishWarnings(const std::vector<calib::PointWarning>& points,
                                                const TableToSave& table);

// "This calibration looks wrong:", the sentence of every warning, one to a line, then
// "Save it anyway?".
std::string SaveAnywayQuestion(const std::vector<calib::PointWarning>& warnings);

}  // namespace wizard
