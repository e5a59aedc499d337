#pragma once
// A run as the one who finished it knows it, field by field, for the history to record: Finish
// fills it with designated initialisers, and the history makes the record of it in one place
// (recording.cpp), adding what it keeps itself: the station's id and reference standard, the
// due date, the digests of the tables, the points as found and as left, the id and the chain.

#include <cstdint>
#include <optional>
#include <string>

#include "history/record.h"
#include "history/station.h"

namespace history {

// The board as the board library reported it when it was found.
struct BoardFound {
  std::int32_t index = 0;  ///< as the wizard used it: 0 to 7, or -3 for the reserved index
  std::uint32_t productId = 0;
  std::string name;      ///< empty where the library gives none
  bool nameCut = false;  ///< the name filled the library's 256-byte buffer and was cut
};

// A point as the wizard took it: the value typed, the reading shown, the raw count behind it.
struct PointTaken {
  std::string expected;
  std::string observed;
  std::optional<std::uint16_t> count;
};

struct RunToRecord {
  std::string time;     ///< UTC, as Record::time
  std::string version;  ///< of the program that wrote the file
  Operator who;
  std::string stationName;  ///< the host's name
  BoardFound board;
  int rangeIndex = 0;
  std::string rangeCaption;
  bool differential = false;
  PointTaken offset;
  PointTaken gain;
  double calOffset = 0;
  double calGain = 0;
  std::string file;  ///< the path written: its folder resolved, and its name
  // A file the write replaced whose content is kept already; Add's replacedFile, when given,
  // takes its place.
  std::optional<Replaced> replaced;
};

// The run a record was made of, for a caller that holds a record.
RunToRecord RunOf(const Record& record);

}  // namespace history
