#include "simulator/cal_table.h"

#include "calib/file_read.h"
#include "simulator/status.h"

namespace korvex_sim {

std::uint32_t ReadCalFile(const char* path, CalTable& table) {
  // Never a blocking open, so that naming a pipe cannot hang the board; only a regular file of
  // the table's size serves.
  const calib::FileContents contents = calib::ReadRegularFile(path, kCalFileSize);
  switch (contents.status) {
    case calib::ReadStatus::Ok:
      break;
    case calib::ReadStatus::Missing:
      return kStatusCalFileMissing;
    case calib::ReadStatus::NotRegular:
    case calib::ReadStatus::Unreadable:
      return kStatusCalFileUnreadable;
    case calib::ReadStatus::TooLarge:
      return kStatusCalFileWrongSize;
  }
  if (contents.bytes.size() != kCalFileSize) return kStatusCalFileWrongSize;

  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(contents.bytes[k]); };
  for (std::size_t i = 0; i < kCalEntries; ++i) {
    table[i] = static_cast<std::uint16_t>(byte(2 * i) | (byte(2 * i + 1) << 8));
  }
  return kStatusOk;
}

}  // namespace korvex_sim
