#pragma once
// Every statement the station's history sends to SQLite: its schema, one script per version,
// and each question the history asks and each row it writes, in one place. Every value is
// bound; the only text joined into a statement is ours (a table's name from this file, a
// schema version or an application id as a number).

#include <string>

namespace history::detail::sql {

// The schema, one script per version (schema.cpp says what each adds). The triggers are made
// "IF NOT EXISTS", so that a migration puts back one that was dropped.
extern const char kVersion1[];
extern const char kVersion2[];
extern const char kVersion3Tables[];
extern const char kVersion3Triggers[];
extern const char kVersion4Tables[];
extern const char kVersion4Triggers[];
// Version 3's first setting, and the chain it gives the records made before it.
extern const char kInsertStationId[];  ///< ?1 the new station's id
extern const char kChainRun[];         ///< ?1 station id, ?2 digest, ?3 chain, ?4 run id

// What a database holds, for the check that it is ours.
extern const char kUserVersion[];
extern const char kApplicationId[];
std::string SetUserVersion(int version);
std::string SetApplicationId(int id);
extern const char kSchemaObjects[];  ///< type and name of everything but SQLite's own
extern const char kTableColumns[];   ///< ?1 a table of ours
extern const char kTriggerExists[];  ///< ?1 a trigger of ours

// Opening.
extern const char kJournalMode[];
extern const char kSynchronous[];
extern const char kForeignKeys[];
std::string MapSize(long long bytes);
extern const char kQuickCheck[];  ///< "ok", or what it found first
extern const char kCellSizeCheck[];

// Records. Each query gives the columns ReadRecord reads (record_rows.h), in its order, at the
// schema version given: the columns a version lacks read as unknown.
std::string Runs(int version);           ///< by id, oldest first
std::string ListRuns(int version);       ///< ?1 board index or NULL, ?2 file or NULL; newest first
std::string FindRun(int version);        ///< ?1 id
std::string RunsWithTable(int version);  ///< ?1 SHA-256; newest first
std::string NewestRuns(int version);     ///< per board, range and input mode, by due date
std::string RunsNotSentToLab(int version);  ///< ?1 after this id, ?2 at most; oldest first
extern const char kInsertRun[];             ///< every column of schema version 3 and later
extern const char kRunExists[];             ///< ?1 id
extern const char kLastRunLink[];
extern const char kLastRunId[];
// The newest table of a board, range and input mode: ?1 product id, ?2 board name, ?3 board
// index, ?4 range index, ?5 differential.
extern const char kPreviousTable[];

// Notes. Each query gives the columns ReadNote reads (record_rows.h), in its order.
extern const std::string kNotes;              ///< by id
extern const std::string kNotesOfRun;         ///< ?1 run id; by id
extern const std::string kNotesNotSentToLab;  ///< ?1 after this id, ?2 at most; by id
extern const char kInsertNote[];
extern const char kLastNoteLink[];
extern const char kLastNoteId[];

// Contents.
extern const char kContentKnown[];      ///< ?1 SHA-256
extern const char kInsertContent[];     ///< ?1 SHA-256, ?2 bytes, ?3 coding, ?4 data
std::string KeptContent(int version);   ///< ?1 SHA-256: bytes, coding, data
std::string KeptContents(int version);  ///< sha256, bytes, coding, data, in the order kept
extern const char kCountContents[];

// The station's settings.
extern const char kSetting[];     ///< ?1 name
extern const char kSetSetting[];  ///< ?1 name, ?2 value
extern const char kSettings[];    ///< every name and value

// What the lab acknowledged.
extern const char kCountRuns[];
extern const char kCountNotes[];
extern const char kCountRunsNotSentToLab[];
extern const char kCountNotesNotSentToLab[];
extern const char kRunsSentToLab[];   ///< the ids, in order
extern const char kNotesSentToLab[];  ///< each id with its run's, in order
extern const char kMarkRunSent[];   ///< ?1 run id, ?2 time
extern const char kMarkNoteSent[];  ///< ?1 note id, ?2 time

}  // namespace history::detail::sql
