#pragma once
// One finished calibration run as the history keeps it: what a lab's record of a calibration
// holds. Fields that records made before schema version 3 do not have are empty or none.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace history {

// The file a run replaced: its content is kept in the history under this digest.
struct Replaced {
  std::string sha256;                                ///< 64 lowercase hexadecimal digits
  std::int64_t bytes = 0;                            ///< its size
  std::optional<std::uint32_t> mode = std::nullopt;  ///< its permission bits (st_mode & 07777)
};

// The table the measuring chain used before the run, as far as it is known.
struct AsFoundTable {
  std::string sha256;  ///< of the table, kept in the history
  std::string source;  ///< "replaced": the file the run replaced; "previous": the newest earlier
                       ///< record of the same board, range and input mode
};

// A note added to a record later: records are never edited.
struct Note {
  std::int64_t id = 0;
  std::string time;           ///< UTC, as Record::time
  std::string operatorLogin;  ///< the login that added it
  std::string text;
  std::string chain;   ///< its own SHA-256 in the notes' chain
  std::string digest;  ///< the SHA-256 of its canonical text, as recorded (chain.h)
};

// A note with the record it is on.
struct NoteOn {
  std::int64_t runId = 0;
  Note note;
};

inline constexpr char kAsFoundReplaced[] = "replaced";
inline constexpr char kAsFoundPrevious[] = "previous";

struct Record {
  std::int64_t id = 0;  ///< given by the history; 0 until recorded
  std::string time;     ///< UTC, ISO 8601 with seconds and "Z": 2026-12-16T17:20:05Z
  std::string version;  ///< of the program that wrote the file

  // Who and where.
  std::string stationId;      ///< the history's station id, a UUID made with the history
  std::string stationName;    ///< the host's name when the run was recorded (gethostname)
  std::string operatorLogin;  ///< the user's login (getpwuid(getuid()))
  std::string operatorName;   ///< the real name of the password database's GECOS field, if any
  std::string reference;      ///< the station's reference standard then; empty: not given

  std::int32_t boardIndex = 0;  ///< as the wizard used it: 0 to 7, or -3 for the reserved index
  std::uint32_t productId = 0;  ///< as the board library reported it when it was found
  std::string boardName;        ///< likewise; empty where it gives none
  bool boardNameCut = false;    ///< the name filled the library's 256-byte buffer and was cut

  int rangeIndex = 0;  ///< 0 to 7, the range list's order
  std::string rangeCaption;
  bool differential = false;

  // The two points as the wizard read them: the typed value and the reading shown, the raw
  // count behind that reading, and what the chain reports at that count with the table used
  // before the run (as found) and with the run's own (as left), in volts.
  std::string offsetExpected;
  std::string offsetObserved;
  std::optional<std::uint16_t> offsetCount;
  std::optional<double> offsetAsFound;
  std::optional<double> offsetAsLeft;
  std::string gainExpected;
  std::string gainObserved;
  std::optional<std::uint16_t> gainCount;
  std::optional<double> gainAsFound;
  std::optional<double> gainAsLeft;

  double calOffset = 0;
  double calGain = 0;

  std::string file;    ///< the path written: its folder resolved, and its name
  std::string sha256;  ///< of the table written
  std::optional<Replaced> replaced;
  std::optional<AsFoundTable> asFound;
  std::optional<std::string> due;  ///< "YYYY-MM-DD": the run's date plus the station's interval

  std::vector<Note> notes;  ///< oldest first
  std::string chain;        ///< the record's own SHA-256 in the records' chain
  std::string digest;       ///< the SHA-256 of its canonical text, as recorded (chain.h)
};

}  // namespace history
