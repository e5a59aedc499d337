#pragma once
// The lab's schema and every statement the lab's code sends: all of its SQL, in one place.
// Every value is bound ($1, $2, ...); no statement is ever built from data.
//
// The schema "systemcal" is an interface that labs query with their own tools: the tables
// stations, runs, contents and notes, their columns named as in the station's history, lab (its
// id), assignments (which login holds a station) and schema_versions. A run is unique by
// (station_id, local_id), a note likewise, a content by the station that sent it and its
// SHA-256; triggers refuse UPDATE, DELETE and TRUNCATE on the records, contents and
// assignments for every role, the owner included; row-level security lets a station's login
// insert only under its own station.

#include <string>

namespace lab::detail {

// The newest schema this program makes, sends to and reads.
inline constexpr int kLabSchemaVersion = 2;

namespace sql {

extern const char kBegin[];
extern const char kCommit[];
extern const char kRollback[];

// lab init, in its transaction: the lock that lets one init run at a time, what is there, one
// script per version (run as a script: DDL, no values), the roles and their grants.
extern const char kInitLock[];
extern const char kVersionTableExists[];
extern const char kSchemaHoldsAnything[];
extern const char kSchemaVersion[];
extern const char* const kVersionScripts[kLabSchemaVersion];  ///< [v - 1] makes version v
extern const char kRecordVersion[];
extern const char kRolesAndGrants[];
extern const char kInitLogin[];
extern const char kLabId[];
extern const char kUnboundStations[];

// lab assign.
extern const char kStationsByPrefix[];  ///< $1 a prefix of the id: id, its login
extern const char kLoginExists[];       ///< $1 a role's name
extern const char kAssign[];            ///< $1 station, $2 login

// Sending.
extern const char kInsertStation[];
extern const char kBindStation[];  ///< $1 station: the login holding it, and ours
extern const char kSavepoint[];
extern const char kReleaseSavepoint[];
extern const char kRollbackToSavepoint[];
extern const char kContentsPresent[];  ///< $1 station, $2 text[] of SHA-256 digests
extern const char kInsertContent[];
extern const char kInsertRun[];
// How many of the records and notes ($2, $3: bigint[] of local ids) of station $1 the lab
// holds; and the local ids it holds of each.
extern const char kLabHolds[];
extern const char kRunIds[];
extern const char kNoteIds[];
extern const char kRunDigests[];  ///< $1 station, $2 bigint[] of local ids
extern const char kInsertNote[];
extern const char kNoteDigests[];

// Reading. The run queries give the columns kRunColumnCount of kInsertRun's order, then the
// replaced file's size.
inline constexpr int kRunColumnCount = 37;
extern const char kStations[];
extern const std::string kListRuns;       ///< $1 board index or NULL, $2 file or NULL
extern const std::string kFindRun;        ///< $1 station, $2 local id
extern const std::string kRunsWithTable;  ///< $1 SHA-256
extern const std::string kNewestRuns;
extern const std::string kOlderOfBoard;  ///< $1..$6 a board as its columns hold it, $7 local id
extern const char kAllNotes[];
extern const char kNotesOfRun[];  ///< $1 station, $2 run's local id
extern const char kContent[];     ///< $1 station, $2 SHA-256

}  // namespace sql
}  // namespace lab::detail
