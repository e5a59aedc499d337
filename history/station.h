#pragma once
// Who records and where: the operator as the password database names the process's user, the
// host's name, and the station's settings kept in the history (its id, made once with the
// history; its reference standard; the interval until a calibration is due again; the lab
// database its records are sent to).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace history {

struct Operator {
  std::string login;  ///< pw_name of getuid(), or the numeric id where the database has none
  std::string name;   ///< the GECOS field's first part, the real name; empty where none is set
};

Operator CurrentOperator();

// gethostname(2): the host's own name, not the fully qualified one.
std::string HostName();

// A random (version 4) UUID: "8c1d2a4e-...".
std::string NewStationId();
// Sixteen random bytes as a version 4 UUID's text.
std::string StationIdOf(std::array<unsigned char, 16> bytes);

inline constexpr int kDefaultIntervalDays = 365;
inline constexpr int kMaxIntervalDays = 3660;

struct StationSettings {
  std::string id;
  std::string reference;  ///< empty: not given
  int intervalDays = kDefaultIntervalDays;
  std::string lab;  ///< the lab database's libpq connection string; empty: no lab
  // The last record and note ids of the history this station had before, when a damaged one
  // was set aside: the new one goes on after them, so that no id of the station is used twice
  // (the lab knows a record by its station and id).
  std::int64_t runsAfter = 0;
  std::int64_t notesAfter = 0;
};

// Names the lab database for one process, in place of the station's setting.
inline constexpr char kLabVariable[] = "SYSTEMCAL_LAB";

// The lab this process sends to and reads: SYSTEMCAL_LAB when it is set and not empty, else the
// station's setting; empty for none. Reading it needs nothing of the lab's client library.
std::string LabConnection(const StationSettings& station);

// "YYYY-MM-DD" of the UTC time `time` ("2026-12-16T17:20:05Z") plus `days`; none for a time
// that does not read so.
std::optional<std::string> DueDate(const std::string& time, int days);

}  // namespace history
