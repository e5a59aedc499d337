#include "history/sql.h"

namespace history::detail::sql {

// ---- The schema -----------------------------------------------------------------------------

const char kVersion1[] = R"sql(
  CREATE TABLE contents (
    sha256 TEXT PRIMARY KEY NOT NULL CHECK (length(sha256) = 64),
    bytes INTEGER NOT NULL CHECK (bytes >= 0),
    data BLOB NOT NULL
  );
  CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    time TEXT NOT NULL,
    version TEXT NOT NULL,
    board_index INTEGER NOT NULL,
    product_id INTEGER NOT NULL,
    board_name TEXT NOT NULL,
    range_index INTEGER NOT NULL,
    range_caption TEXT NOT NULL,
    differential INTEGER NOT NULL,
    offset_expected TEXT NOT NULL,
    offset_observed TEXT NOT NULL,
    gain_expected TEXT NOT NULL,
    gain_observed TEXT NOT NULL,
    cal_offset REAL NOT NULL,
    cal_gain REAL NOT NULL,
    file TEXT NOT NULL,
    sha256 TEXT NOT NULL REFERENCES contents (sha256),
    replaced_sha256 TEXT REFERENCES contents (sha256)
  );
)sql";

// The coding default of 0 gives version 1 rows the same value that KeptContent puts in for a
// version 1 database, so both paths read old contents alike.
const char kVersion2[] = R"sql(
  ALTER TABLE contents ADD COLUMN coding INTEGER NOT NULL DEFAULT 0;
  CREATE INDEX runs_by_table ON runs (sha256);
  CREATE INDEX runs_by_file ON runs (file);
)sql";

// Each added NOT NULL column has a default, because SQLite's ADD COLUMN refuses NOT NULL without
// one on a table that may hold rows. The others may be NULL, and the as_found_source CHECK lets
// NULL through because a CHECK fails only on false. runs_by_board lists the same five columns that
// NewestRuns groups by and kPreviousTable filters on.
const char kVersion3Tables[] = R"sql(
  ALTER TABLE runs ADD COLUMN station_id TEXT NOT NULL DEFAULT '';
  ALTER TABLE runs ADD COLUMN station_name TEXT NOT NULL DEFAULT '';
  ALTER TABLE runs ADD COLUMN operator_login TEXT NOT NULL DEFAULT '';
  ALTER TABLE runs ADD COLUMN operator_name TEXT NOT NULL DEFAULT '';
  ALTER TABLE runs ADD COLUMN reference TEXT NOT NULL DEFAULT '';
  ALTER TABLE runs ADD COLUMN board_name_cut INTEGER NOT NULL DEFAULT 0;
  ALTER TABLE runs ADD COLUMN offset_count INTEGER;
  ALTER TABLE runs ADD COLUMN offset_as_found REAL;
  ALTER TABLE runs ADD COLUMN offset_as_left REAL;
  ALTER TABLE runs ADD COLUMN gain_count INTEGER;
  ALTER TABLE runs ADD COLUMN gain_as_found REAL;
  ALTER TABLE runs ADD COLUMN gain_as_left REAL;
  ALTER TABLE runs ADD COLUMN replaced_mode INTEGER;
  ALTER TABLE runs ADD COLUMN as_found_sha256 TEXT REFERENCES contents (sha256);
  ALTER TABLE runs ADD COLUMN as_found_source TEXT
    CHECK (as_found_source IN ('replaced', 'previous'));
  ALTER TABLE runs ADD COLUMN due TEXT;
  ALTER TABLE runs ADD COLUMN digest TEXT NOT NULL DEFAULT '';
  ALTER TABLE runs ADD COLUMN chain TEXT NOT NULL DEFAULT '';
  CREATE INDEX runs_by_board ON runs (product_id, board_name, board_index, range_index,
                                      differential);
  CREATE TABLE notes (
    id INTEGER PRIMARY KEY,
    run_id INTEGER NOT NULL REFERENCES runs (id),
    time TEXT NOT NULL,
    operator_login TEXT NOT NULL,
    text TEXT NOT NULL,
    digest TEXT NOT NULL,
    chain TEXT NOT NULL
  );
  CREATE INDEX notes_by_run ON notes (run_id);
  CREATE TABLE station (
    name TEXT PRIMARY KEY NOT NULL,
    value TEXT NOT NULL
  );
)sql";

// The records are an audit trail: nothing of ours updates or deletes them, and these refuse
// anyone else who tries through SQL. (Their owner can still drop them; verify then finds what
// was changed.)
const char kVersion3Triggers[] = R"sql(
  CREATE TRIGGER IF NOT EXISTS runs_never_change BEFORE UPDATE ON runs
    BEGIN SELECT RAISE(ABORT, 'a record of the calibration history is never changed'); END;
  CREATE TRIGGER IF NOT EXISTS runs_never_go BEFORE DELETE ON runs
    BEGIN SELECT RAISE(ABORT, 'a record of the calibration history is never deleted'); END;
  CREATE TRIGGER IF NOT EXISTS contents_never_change BEFORE UPDATE ON contents
    BEGIN SELECT RAISE(ABORT, 'a kept content is never changed'); END;
  CREATE TRIGGER IF NOT EXISTS contents_never_go BEFORE DELETE ON contents
    BEGIN SELECT RAISE(ABORT, 'a kept content is never deleted'); END;
  CREATE TRIGGER IF NOT EXISTS notes_never_change BEFORE UPDATE ON notes
    BEGIN SELECT RAISE(ABORT, 'a note is never changed'); END;
  CREATE TRIGGER IF NOT EXISTS notes_never_go BEFORE DELETE ON notes
    BEGIN SELECT RAISE(ABORT, 'a note is never deleted'); END;
)sql";

// Each table's key is the run or note id, so a run or note can be marked at most once.
const char kVersion4Tables[] = R"sql(
  CREATE TABLE lab_sent_runs (
    run_id INTEGER PRIMARY KEY REFERENCES runs (id),
    time TEXT NOT NULL
  );
  CREATE TABLE lab_sent_notes (
    note_id INTEGER PRIMARY KEY REFERENCES notes (id),
    time TEXT NOT NULL
  );
)sql";

// A mark stays as the lab's acknowledgement left it; marking again is an INSERT OR IGNORE.
const char kVersion4Triggers[] = R"sql(
  CREATE TRIGGER IF NOT EXISTS lab_sent_runs_never_change BEFORE UPDATE ON lab_sent_runs
    BEGIN SELECT RAISE(ABORT, 'what the lab acknowledged is never changed'); END;
  CREATE TRIGGER IF NOT EXISTS lab_sent_runs_never_go BEFORE DELETE ON lab_sent_runs
    BEGIN SELECT RAISE(ABORT, 'what the lab acknowledged is never forgotten'); END;
  CREATE TRIGGER IF NOT EXISTS lab_sent_notes_never_change BEFORE UPDATE ON lab_sent_notes
    BEGIN SELECT RAISE(ABORT, 'what the lab acknowledged is never changed'); END;
  CREATE TRIGGER IF NOT EXISTS lab_sent_notes_never_go BEFORE DELETE ON lab_sent_notes
    BEGIN SELECT RAISE(ABORT, 'what the lab acknowledged is never forgotten'); END;
)sql";

const char kInsertStationId[] = "INSERT INTO station (name, value) VALUES ('id', ?)";
// This is an UPDATE on runs, so runs_never_change aborts it once that trigger exists. Chaining the
// older records can work only before kVersion3Triggers has run.
const char kChainRun[] = "UPDATE runs SET station_id = ?, digest = ?, chain = ? WHERE id = ?";

const char kUserVersion[] = "PRAGMA user_version";
const char kApplicationId[] = "PRAGMA application_id";

// A pragma takes no bound value; the numbers are ours.
std::string SetUserVersion(int version) {
  return "PRAGMA user_version = " + std::to_string(version);
}
std::string SetApplicationId(int id) {
  return "PRAGMA application_id = " + std::to_string(id);
}

// The ESCAPE makes the underscore literal; a bare '_' in LIKE matches any one character and would
// also hide a name such as "sqliteX". Ordering by name gives a stable list to compare against the
// expected one.
const char kSchemaObjects[] =
    "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
    " ORDER BY name";
// The table-valued form takes the table's name as a bound value, so no name is joined into the
// text.
const char kTableColumns[] = "SELECT name FROM pragma_table_info(?)";
const char kTriggerExists[] = "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?";

// ---- Opening --------------------------------------------------------------------------------

const char kJournalMode[] = "PRAGMA journal_mode = DELETE";
const char kSynchronous[] = "PRAGMA synchronous = EXTRA";
const char kForeignKeys[] = "PRAGMA foreign_keys = ON";
std::string MapSize(long long bytes) {
  return "PRAGMA mmap_size = " + std::to_string(bytes);
}
// The argument 1 stops the check at its first finding, so the result is a single row.
const char kQuickCheck[] = "PRAGMA quick_check(1)";
// Each page SQLite reads is checked whole before it is used or changed.
const char kCellSizeCheck[] = "PRAGMA cell_size_check = ON";

// ---- Records --------------------------------------------------------------------------------

namespace {

// These are 19 columns. c.bytes comes from the join on replaced_sha256, so it is NULL when a run
// replaced no table.
constexpr char kCommonColumns[] =
    "SELECT r.id, r.time, r.version, r.board_index, r.product_id, r.board_name, r.range_index,"
    " r.range_caption, r.differential, r.offset_expected, r.offset_observed, r.gain_expected,"
    " r.gain_observed, r.cal_offset, r.cal_gain, r.file, r.sha256, r.replaced_sha256, c.bytes";
// These are 18 columns. chain comes before digest here, while kInsertRun binds digest before
// chain.
constexpr char kVersion3Columns[] =
    ", r.station_id, r.station_name, r.operator_login, r.operator_name, r.reference,"
    " r.board_name_cut, r.offset_count, r.offset_as_found, r.offset_as_left, r.gain_count,"
    " r.gain_as_found, r.gain_as_left, r.replaced_mode, r.as_found_sha256, r.as_found_source,"
    " r.due, r.chain, r.digest";
// Before version 3 these take the place of the 18 columns above, one for one: five empty texts, 0
// for board_name_cut, ten NULLs from offset_count to due, then an empty chain and digest.
constexpr char kUnknownBeforeVersion3[] =
    ", '', '', '', '', '', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, '', ''";
// A LEFT JOIN, so a run whose replaced_sha256 is NULL or matches no content still appears.
constexpr char kFrom[] = " FROM runs r LEFT JOIN contents c ON c.sha256 = r.replaced_sha256";

// For version 2 this joins kCommonColumns, kUnknownBeforeVersion3 and kFrom; for version 3 or 4
// the real columns take the middle place.
std::string RecordQuery(int version) {
  return std::string(kCommonColumns) + (version >= 3 ? kVersion3Columns : kUnknownBeforeVersion3) +
         kFrom;
}

}  // namespace

std::string Runs(int version) {
  return RecordQuery(version) + " ORDER BY r.id";
}

std::string ListRuns(int version) {
  // Numbered parameters let each value be bound once and used twice; NULL turns a filter off. With
  // ?1 = 3 and ?2 NULL, every run of board index 3 is listed, whatever its file.
  return RecordQuery(version) +
         " WHERE (?1 IS NULL OR r.board_index = ?1) AND (?2 IS NULL OR r.file = ?2)"
         " ORDER BY r.id DESC";
}

std::string FindRun(int version) {
  return RecordQuery(version) + " WHERE r.id = ?";
}

std::string RunsWithTable(int version) {
  return RecordQuery(version) + " WHERE r.sha256 = ? ORDER BY r.id DESC";
}

// The subquery keeps the highest id in each group of product, board name, board index, range and
// input mode. In the version 3 order, "r.due IS NOT NULL" is 0 for runs without a due date, so
// those come first; the rest follow by due date, with ties broken by id.
std::string NewestRuns(int version) {
  return RecordQuery(version) +
         " JOIN (SELECT max(id) AS newest FROM runs GROUP BY product_id, board_name,"
         " board_index, range_index, differential) n ON n.newest = r.id"
         " ORDER BY " +
         (version >= 3 ? "r.due IS NOT NULL, r.due, r.id" : "r.id");
}

// Paged by id. Passing ?1 = 0 and ?2 = 100 gives the first hundred, and the next call passes the
// last id returned. Before version 4 there is no lab table, so every run after ?1 counts as not
// sent.
std::string RunsNotSentToLab(int version) {
  return RecordQuery(version) + (version >= 4
                                     ? " LEFT JOIN lab_sent_runs s ON s.run_id = r.id"
                                       " WHERE s.run_id IS NULL AND r.id > ? ORDER BY r.id LIMIT ?"
                                     : " WHERE r.id > ? ORDER BY r.id LIMIT ?");
}

// 36 columns and 36 placeholders, with the id among the bound values. Names such as station_id
// exist only from version 3 on.
const char kInsertRun[] =
    "INSERT INTO runs (id, time, version, board_index, product_id, board_name, range_index,"
    " range_caption, differential, offset_expected, offset_observed, gain_expected,"
    " gain_observed, cal_offset, cal_gain, file, sha256, replaced_sha256, station_id,"
    " station_name, operator_login, operator_name, reference, board_name_cut, offset_count,"
    " offset_as_found, offset_as_left, gain_count, gain_as_found, gain_as_left, replaced_mode,"
    " as_found_sha256, as_found_source, due, digest, chain)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
    " ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char kRunExists[] = "SELECT 1 FROM runs WHERE id = ?";
// On an empty table this gives no row at all, unlike kLastRunId, which gives 0 through coalesce.
const char kLastRunLink[] = "SELECT chain FROM runs ORDER BY id DESC LIMIT 1";
const char kLastRunId[] = "SELECT coalesce(max(id), 0) FROM runs";
// Filters on exactly the columns of runs_by_board and takes the highest id among them.
const char kPreviousTable[] =
    "SELECT sha256 FROM runs WHERE product_id = ? AND board_name = ? AND"
    " board_index = ? AND range_index = ? AND differential = ?"
    " ORDER BY id DESC LIMIT 1";

// ---- Notes ----------------------------------------------------------------------------------

namespace {
// The run id comes before the note's own id, and chain before digest; kInsertNote binds them in
// another order.
constexpr char kNoteColumns[] =
    "SELECT n.run_id, n.id, n.time, n.operator_login, n.text, n.chain, n.digest FROM notes n";
}  // namespace

const std::string kNotes = std::string(kNoteColumns) + " ORDER BY n.id";
const std::string kNotesOfRun = std::string(kNoteColumns) + " WHERE n.run_id = ? ORDER BY n.id";
// The inner join with lab_sent_runs offers a note only once its run has been marked sent.
// kCountNotesNotSentToLab has no such join, so it also counts notes of runs not yet marked.
const std::string kNotesNotSentToLab =
    std::string(kNoteColumns) +
    " JOIN lab_sent_runs r ON r.run_id = n.run_id LEFT JOIN lab_sent_notes s ON s.note_id = n.id"
    " WHERE s.note_id IS NULL AND n.id > ? ORDER BY n.id LIMIT ?";
const char kInsertNote[] =
    "INSERT INTO notes (id, run_id, time, operator_login, text, digest, chain)"
    " VALUES (?, ?, ?, ?, ?, ?, ?)";
const char kLastNoteLink[] = "SELECT chain FROM notes ORDER BY id DESC LIMIT 1";
const char kLastNoteId[] = "SELECT coalesce(max(id), 0) FROM notes";

// ---- Contents -------------------------------------------------------------------------------

const char kContentKnown[] = "SELECT 1 FROM contents WHERE sha256 = ?";
// A plain INSERT: a SHA-256 already kept breaks the primary key and the statement fails, so
// kContentKnown is asked first. The coding column exists only from version 2 on.
const char kInsertContent[] =
    "INSERT INTO contents (sha256, bytes, coding, data) VALUES (?, ?, ?, ?)";

// The literal 0 keeps the result at three columns, so one reader serves every version.
std::string KeptContent(int version) {
  // Version 1 had no coding column: everything was deflated as it is.
  return version >= 2 ? "SELECT bytes, coding, data FROM contents WHERE sha256 = ?"
                      : "SELECT bytes, 0, data FROM contents WHERE sha256 = ?";
}

std::string KeptContents(int version) {
  // The key is TEXT rather than INTEGER PRIMARY KEY, so the table keeps a separate rowid to order
  // by.
  return version >= 2 ? "SELECT sha256, bytes, coding, data FROM contents ORDER BY rowid"
                      : "SELECT sha256, bytes, 0, data FROM contents ORDER BY rowid";
}

const char kCountContents[] = "SELECT count(*) FROM contents";

// ---- The station's settings -----------------------------------------------------------------

const char kSetting[] = "SELECT value FROM station WHERE name = ?";
// excluded is the row the INSERT proposed, so an existing name takes the new value. The station
// table has no triggers, so its settings may change, unlike kInsertStationId, which fails on an
// existing 'id'.
const char kSetSetting[] =
    "INSERT INTO station (name, value) VALUES (?, ?)"
    " ON CONFLICT (name) DO UPDATE SET value = excluded.value";
const char kSettings[] = "SELECT name, value FROM station";

// ---- What the lab acknowledged --------------------------------------------------------------

const char kCountRuns[] = "SELECT count(*) FROM runs";
const char kCountNotes[] = "SELECT count(*) FROM notes";
// A LEFT JOIN where the right side IS NULL keeps only the runs that have no mark.
const char kCountRunsNotSentToLab[] =
    "SELECT count(*) FROM runs r LEFT JOIN lab_sent_runs s ON s.run_id = r.id"
    " WHERE s.run_id IS NULL";
const char kCountNotesNotSentToLab[] =
    "SELECT count(*) FROM notes n LEFT JOIN lab_sent_notes s ON s.note_id = n.id"
    " WHERE s.note_id IS NULL";
const char kRunsSentToLab[] = "SELECT run_id FROM lab_sent_runs ORDER BY run_id";
// Each note's run id comes from the join with notes.
const char kNotesSentToLab[] =
    "SELECT s.note_id, n.run_id FROM lab_sent_notes s JOIN notes n ON n.id = s.note_id"
    " ORDER BY s.note_id";
// A second mark is ignored on the key conflict, so the time first stored stays, as the triggers
// require.
const char kMarkRunSent[] = "INSERT OR IGNORE INTO lab_sent_runs (run_id, time) VALUES (?, ?)";
const char kMarkNoteSent[] = "INSERT OR IGNORE INTO lab_sent_notes (note_id, time) VALUES (?, ?)";

}  // namespace history::detail::sql
