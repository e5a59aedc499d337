/*
 * Maps the calibration-file reader's exceptions onto the simulator's status codes, so a caller
 * such as SetCal gets a number back rather than an exception.
 */
#include "simulator/cal_table.h"

#include "calib/cal_file.h"
#include "simulator/status.h"

namespace korvex_sim {

std::uint32_t LoadCalFile(const char* path, CalTable& table) {
  try {
    calib::ReadCalFile(path, table);
  } catch (const calib::CalFileReadError& e) {
    // Non-regular and unreadable files share one status.
    switch (e.fault()) {
      case calib::CalFileFault::Missing:
        return kStatusCalFileMissing;
      case calib::CalFileFault::NotRegular:
      case calib::CalFileFault::Unreadable:
        return kStatusCalFileUnreadable;
      case calib::CalFileFault::WrongSize:
        return kStatusCalFileWrongSize;
    }
  }
  return kStatusOk;
}

}  // namespace korvex_sim
