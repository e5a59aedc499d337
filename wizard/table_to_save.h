#pragma once
// What Finish is about to write, formed once: the calibration file's bytes, which the write and
// the history's record both take, and what looks wrong about its table. A table whose gain or
// offset lies outside what a board can have is asked about before it is saved; clipping alone
// is not, as a board with large errors clips a little of every range.

#include <string>
#include <vector>

#include "calib/coefficients.h"
#include "calib/table_warnings.h"

namespace wizard {

struct TableToSave {
  std::string bytes;  ///< the whole calibration file, calib::kCalFileBytes long
  /// Every warning the table draws (calib/table_warnings.h), clipping included, when one of
  /// them is for the gain or the offset; none otherwise.
  std::vector<calib::TableWarning> doubts;
};

// Before anything else, WriteCalFile's refusal of a NotSet coefficient (calib::RequireMeasured),
// naming `path`.
TableToSave FormTableToSave(const std::string& path, const calib::Coefficients& c);

// "This calibration looks wrong:", the sentence of every doubt, one to a line, then
// "Save it anyway?".
std::string SaveAnywayQuestion(const std::vector<calib::TableWarning>& doubts);

}  // namespace wizard
