#pragma once
// One finished calibration run as the history keeps it.

#include <cstdint>
#include <optional>
#include <string>

namespace history {

// The file a run replaced: its content is kept in the history under this digest.
struct Replaced {
  std::string sha256;      ///< 64 lowercase hexadecimal digits
  std::int64_t bytes = 0;  ///< its size
};

struct Record {
  std::int64_t id = 0;  ///< given by the history; 0 until recorded
  std::string time;     ///< UTC, ISO 8601 with seconds and "Z": 2026-12-16T17:20:05Z
  std::string version;  ///< of the program that wrote the file

  std::int32_t boardIndex = 0;  ///< as the wizard used it: 0 to 7, or -3 for the reserved index
  std::uint32_t productId = 0;  ///< as the board library reported it
  std::string boardName;        ///< likewise; empty where it gives none

  int rangeIndex = 0;  ///< 0 to 7, the range list's order
  std::string rangeCaption;
  bool differential = false;

  // The two points as the wizard read them: the typed value and the reading shown.
  std::string offsetExpected;
  std::string offsetObserved;
  std::string gainExpected;
  std::string gainObserved;

  double calOffset = 0;
  double calGain = 0;

  std::string file;    ///< the absolute path written
  std::string sha256;  ///< of the table written
  std::optional<Replaced> replaced;
};

}  // namespace history
