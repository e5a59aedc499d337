/*
 * Opens, reads and writes the calibration history, a SQLite database. OpenForRecording and
 * OpenForReading check the file's header before SQLite sees it, then check ownership, structure
 * and integrity through SQLite, and return a Recorder or a Reader holding the open database and
 * its schema version. Reader's queries build on detail::RecordQuery for that version and pass
 * every exception to Fail, which turns it into a HistoryError kind. Recorder's writes each run in
 * an IMMEDIATE transaction, so new ids and chain links come from the latest committed state.
 * Verify walks both chains and hashes every content again.
 */
#include "history/history.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "calib/cal_file.h"
#include "calib/ranges.h"

#include "history/chain.h"
#include "history/content_codec.h"
#include "history/file_header.h"
#include "history/record_rows.h"
#include "history/schema.h"
#include "history/sha256.h"

namespace history {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr long long kReadMapBytes = 1LL << 30;

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
  throw HistoryError("History " + path + ": " + reason);
}

// Every missing folder above `path`, made 0700 as the XDG base-directory rules ask.
void MakeFolders(const std::string& path) {
  // For /home/u/h.db the parts of /home/u are /, home and u, so `partial` becomes /, /home and
  // /home/u in turn; each is made if missing, and an existing folder keeps its own mode.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::string partial;
  for (const std::filesystem::path& part : folder) {
    // The root part already ends in '/', so no second slash is added after it.
    if (!partial.empty() && !partial.ends_with('/')) partial += '/';
    partial += part.string();
    if (::mkdir(partial.c_str(), kFolderMode) != 0 && errno != EEXIST)
      Refuse(path, "cannot create the folder " + partial + ": " + std::strerror(errno));
  }
}

// SQLite would make a new file with the umask's mode; the history is the user's alone. An
// existing file, a database or not, is opened as it is and never truncated.
void MakeFile(const std::string& path) {
  // O_CREAT without O_EXCL or O_TRUNC: a new file is made 0600, and an existing one is opened
  // untouched.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, kFileMode);
  if (fd < 0) Refuse(path, std::strerror(errno));
  struct stat status {};
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  // A directory already fails an O_RDWR open; this test catches every other file that is not
  // regular.
  if (!regular) Refuse(path, "not a regular file");
}

// Debian's SQLite reads a name that begins with "file:" as a URI; "./" before a relative name
// keeps every history path a file name.
std::string FileName(const std::string& path) {
  // history.db becomes ./history.db, while /var/h.db is left as it is.
  return path.starts_with('/') ? path : "./" + path;
}

// None when the name leads to no file; the identity is compared before and after opening to see
// whether the name came to lead elsewhere meanwhile.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

// Both the file and its folder must be writable, because the rollback journal is created and
// deleted in the folder.
bool MayWrite(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  return ::access(path.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK) == 0;
}

int ErrorCode(const std::exception& e) {
  const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e);
  return sqlite == nullptr ? SQLITE_OK : sqlite->getErrorCode();
}

int ExtendedErrorCode(const std::exception& e) {
  const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e);
  return sqlite == nullptr ? SQLITE_OK : sqlite->getExtendedErrorCode();
}

constexpr char kMovedText[] = "it was moved away while in use, as a damaged history is set aside";

std::string DamageText(const std::string& path, const std::string& what) {
  return "History " + path + ": damaged (" + what + ")";
}

// Whether the database, which SQLite has opened, is a history of ours at a version we read;
// its version. Inside the caller's transaction, so that another process's creation or
// migration is seen whole or not at all.
int CheckOwnershipIn(SQLite::Database& db, const std::string& path) {
  detail::FileHeader header;
  header.applicationId = detail::ApplicationId(db);
  header.userVersion = detail::SchemaVersion(db);
  detail::RefuseForeignHeader(path, header);
  detail::CheckStructure(db, path, header.userVersion);
  return header.userVersion;
}

int CheckOwnership(SQLite::Database& db, const std::string& path) {
  SQLite::Transaction read(db, SQLite::TransactionBehavior::DEFERRED);
  const int version = CheckOwnershipIn(db, path);
  read.commit();
  return version;
}

void Configure(SQLite::Database& db) {
  // A rollback journal: a reader needs nothing beside the file, even in a folder it may not
  // write. EXTRA syncs the folder after the journal is deleted, which is the commit itself, so
  // that a record survives a power cut once Add has returned.
  db.exec("PRAGMA journal_mode = DELETE");
  db.exec("PRAGMA synchronous = EXTRA");
  // SQLite enforces foreign keys only on a connection that turns them on.
  db.exec("PRAGMA foreign_keys = ON");
}

// PRAGMA quick_check: "ok", or what it found first.
void CheckWhole(SQLite::Database& db, const std::string& path) {
  // quick_check(1) stops at the first problem it finds; getting no row back at all is treated as
  // damage too.
  SQLite::Statement check(db, "PRAGMA quick_check(1)");
  const std::string result = check.executeStep() ? check.getColumn(0).getString() : "no answer";
  if (result != "ok") throw DamagedError(DamageText(path, result));
}

// Inserts the content unless it is there already, inside the caller's transaction.
std::string KeepIn(SQLite::Database& db, std::string_view bytes) {
  if (bytes.size() > kMaxContentBytes)
    throw HistoryError("a content of " + std::to_string(bytes.size()) +
                       " bytes is more than the history keeps");
  std::string sha256 = Sha256Hex(bytes);
  SQLite::Statement known(db, "SELECT 1 FROM contents WHERE sha256 = ?");
  known.bind(1, sha256);
  if (known.executeStep()) return sha256;
  // Encoded only when the content is new, so a repeated table costs one hash and one lookup.
  const EncodedContent encoded = EncodeContent(bytes);
  SQLite::Statement insert(
      db, "INSERT INTO contents (sha256, bytes, coding, data) VALUES (?, ?, ?, ?)");
  insert.bind(1, sha256);
  insert.bind(2, static_cast<std::int64_t>(bytes.size()));
  insert.bind(3, static_cast<int>(encoded.coding));
  insert.bind(4, encoded.data.data(), static_cast<int>(encoded.data.size()));
  insert.exec();
  return sha256;
}

}  // namespace

// ---- Opening ------------------------------------------------------------------------------

namespace {

// The name led to another file, or to none, while it was being opened: another Finish set a
// damaged history aside and started a new one there.
struct MovedWhileOpening {};

// SQLITE_CANTOPEN is taken as moved too: the name led to no file SQLite could open.
bool Moved(const std::exception& e) {
  return ExtendedErrorCode(e) == SQLITE_READONLY_DBMOVED || ErrorCode(e) == SQLITE_CANTOPEN;
}

struct Opened {
  std::unique_ptr<SQLite::Database> db;
  std::optional<FileIdentity> file;
};

Opened OpenOnce(const std::string& path, std::chrono::milliseconds busyTimeout) {
  MakeFolders(path);
  MakeFile(path);
  // Before SQLite opens it: a file that is not ours stays exactly as it is.
  const std::optional<detail::FileHeader> header = detail::ReadFileHeader(path);
  // ReadFileHeader finds no file here only when it vanished after MakeFile made it.
  if (!header) throw MovedWhileOpening{};
  detail::RefuseForeignHeader(path, *header);
  // The identity at this moment is what a later DamagedError names, and what the check after
  // migration compares against.
  const std::optional<FileIdentity> opened = IdentityOf(path);
  // Before SQLite opens the file, only the application id counts it as ours; a file with id 0
  // becomes ours once CheckOwnership passes.
  bool ours = header->applicationId == kApplicationId;
  try {
    auto db = std::make_unique<SQLite::Database>(FileName(path), SQLite::OPEN_READWRITE,
                                                 static_cast<int>(busyTimeout.count()));
    // The first read rolls back what a killed writer left.
    CheckOwnership(*db, path);
    ours = true;
    try {
      CheckWhole(*db, path);
    } catch (const DamagedError& e) {
      // Raised again with `opened`, so that a damaged history is set aside only while its name
      // still leads to this very file.
      throw DamagedError(e.what(), opened);
    }
    Configure(*db);
    // Read again under the write lock: another process may be making or migrating it now.
    SQLite::Transaction migration(*db, SQLite::TransactionBehavior::IMMEDIATE);
    const int version = CheckOwnershipIn(*db, path);
    // The migration runs under the write lock taken by IMMEDIATE and commits with it, so another
    // opener waits and then sees the new version.
    detail::Migrate(*db, version);
    migration.commit();
    // Checked after the commit: if another process set this file aside and made a new one at the
    // name, this handle is on the old file, and the whole open is tried again.
    if (IdentityOf(path) != opened) throw MovedWhileOpening{};
    return {std::move(db), opened};
  } catch (const HistoryError&) {
    throw;
  } catch (const MovedWhileOpening&) {
    throw;
  } catch (const std::exception& e) {
    if (Moved(e)) throw MovedWhileOpening{};
    // Only a file known to be ours is called damaged; any other stays a stranger's.
    if (ours && ErrorCode(e) == SQLITE_CORRUPT)
      throw DamagedError(DamageText(path, e.what()), opened);
    if (!ours && (ErrorCode(e) == SQLITE_CORRUPT || ErrorCode(e) == SQLITE_NOTADB))
      throw NotOursError("History " + path + ": " + e.what());
    throw;
  }
}

}  // namespace

Recorder OpenForRecording(const std::string& path, std::chrono::milliseconds busyTimeout) {
  if (path.empty()) Refuse(path, "no file named");
  // Each MovedWhileOpening starts again from MakeFolders, so a name reset by another Finish is
  // found anew; the fifth failure in a row becomes a MovedError.
  constexpr int kAttempts = 5;
  try {
    for (int attempt = 1;; ++attempt) {
      try {
        Opened opened = OpenOnce(path, busyTimeout);
        return Recorder(path, std::move(opened.db), kSchemaVersion, opened.file);
      } catch (const MovedWhileOpening&) {
        if (attempt == kAttempts) throw MovedError("History " + path + ": " + kMovedText);
      }
    }
  } catch (const HistoryError&) {
    throw;
  } catch (const std::exception& e) {
    // Anything not already a HistoryError, for example an error from std::filesystem, becomes one
    // that names the path.
    Refuse(path, e.what());
  }
}

std::optional<Reader> OpenForReading(const std::string& path,
                                     std::chrono::milliseconds busyTimeout) {
  const std::optional<detail::FileHeader> header = detail::ReadFileHeader(path);
  // No file means no history, and none is returned; an empty file is a history with nothing in it,
  // a Reader without a database whose methods find nothing.
  if (!header) return std::nullopt;
  detail::RefuseForeignHeader(path, *header);
  if (header->empty) return Reader(path, nullptr, 0);
  // Read-write where it may, though it writes nothing itself: SQLite then rolls back the
  // journal of a commit that a killed writer left, which a read-only reader cannot read past.
  const bool writable = MayWrite(path);
  try {
    auto db = std::make_unique<SQLite::Database>(
        FileName(path), writable ? SQLite::OPEN_READWRITE : SQLite::OPEN_READONLY,
        static_cast<int>(busyTimeout.count()));
    // A long history is read through a mapping rather than one read call per page.
    db->exec("PRAGMA mmap_size = " + std::to_string(kReadMapBytes));
    const int version = CheckOwnership(*db, path);
    // A database at version 0 has no schema yet, so it reads as empty.
    if (version == 0) return Reader(path, nullptr, 0);
    CheckWhole(*db, path);
    return Reader(path, std::move(db), version);
  } catch (const HistoryError&) {
    throw;
  } catch (const std::exception& e) {
    // SQLite gives this code when, opened read-only, it finds a hot journal that it may not roll
    // back.
    if (ExtendedErrorCode(e) == SQLITE_READONLY_ROLLBACK)
      Refuse(path,
             "a recording was interrupted, and its journal must be rolled back before the "
             "history can be read, which needs write access to the file and its folder: run "
             "this again as the history's owner");
    if (ErrorCode(e) == SQLITE_CORRUPT || ErrorCode(e) == SQLITE_NOTADB) {
      // Damage in a file that names itself ours; any other cannot be told from a stranger's.
      if (header->applicationId == kApplicationId && ErrorCode(e) == SQLITE_CORRUPT)
        throw DamagedError(DamageText(path, e.what()));
      throw NotOursError("History " + path + ": " + e.what());
    }
    Refuse(path, e.what());
  }
}

// ---- Reading ------------------------------------------------------------------------------

namespace {

using detail::BindText;

// A note as the queries below read it: the record it is on in column 0, then its own fields.
constexpr char kNoteColumns[] =
    "SELECT run_id, id, time, operator_login, text, chain, digest FROM notes";

// Column 0, run_id, is skipped; columns 1 to 6 follow Note's field order, which ends with chain
// and then digest.
Note ReadNote(SQLite::Statement& row) {
  return Note{row.getColumn(1).getInt64(),  row.getColumn(2).getString(),
              row.getColumn(3).getString(), row.getColumn(4).getString(),
              row.getColumn(5).getString(), row.getColumn(6).getString()};
}

// The notes of the records read, oldest first, joined to them in one query.
void AddNotes(SQLite::Database& db, int version, std::vector<Record>& records) {
  // Histories before version 3 keep no notes.
  if (version < 3 || records.empty()) return;
  std::map<std::int64_t, Record*> byId;
  for (Record& r : records) byId[r.id] = &r;
  // For a single record the query is filtered to its run_id. Otherwise every note is read once and
  // matched through byId, which skips notes on records outside the list.
  const bool one = records.size() == 1;
  SQLite::Statement query(
      db, std::string(kNoteColumns) + (one ? " WHERE run_id = ? ORDER BY id" : " ORDER BY id"));
  if (one) query.bind(1, records[0].id);
  while (query.executeStep()) {
    const auto found = byId.find(query.getColumn(0).getInt64());
    if (found != byId.end()) found->second->notes.push_back(ReadNote(query));
  }
}

// Every note, by the record it is on: few beside the records, read once for a whole list.
std::map<std::int64_t, std::vector<Note>> NotesByRun(SQLite::Database& db, int version) {
  std::map<std::int64_t, std::vector<Note>> notes;
  if (version < 3) return notes;
  // Ordered by id, so each record's notes come oldest first.
  SQLite::Statement query(db, std::string(kNoteColumns) + " ORDER BY id");
  while (query.executeStep()) notes[query.getColumn(0).getInt64()].push_back(ReadNote(query));
  return notes;
}

std::vector<Record> ReadAll(SQLite::Database& db, int version, SQLite::Statement& query) {
  std::vector<Record> records;
  while (query.executeStep()) records.push_back(detail::ReadRecord(query));
  AddNotes(db, version, records);
  return records;
}

std::optional<std::string> Setting(SQLite::Database& db, const char* name) {
  SQLite::Statement query(db, "SELECT value FROM station WHERE name = ?");
  query.bind(1, name);
  // None when the setting was never stored.
  if (!query.executeStep()) return std::nullopt;
  return query.getColumn(0).getString();
}

void SetSetting(SQLite::Database& db, const char* name, const std::string& value) {
  // Inserts the value, or replaces it when the name exists, so setting a value twice keeps one
  // row.
  SQLite::Statement upsert(db,
                           "INSERT INTO station (name, value) VALUES (?, ?)"
                           " ON CONFLICT (name) DO UPDATE SET value = excluded.value");
  upsert.bind(1, name);
  BindText(upsert, 2, value);
  upsert.exec();
}

StationSettings ReadStation(SQLite::Database& db) {
  StationSettings station;
  station.id = Setting(db, "id").value_or("");
  station.reference = Setting(db, "reference").value_or("");
  station.lab = Setting(db, "lab").value_or("");
  // Settings are ours; a value that does not read as a number is the default.
  const auto number = [&](const char* name, auto& value) {
    if (const std::optional<std::string> text = Setting(db, name)) {
      try {
        // The number is cast to the field's own type.
        value = static_cast<std::decay_t<decltype(value)>>(std::stoll(*text));
      } catch (const std::exception&) {
      }
    }
  };
  number("interval_days", station.intervalDays);
  number("runs_after", station.runsAfter);
  number("notes_after", station.notesAfter);
  return station;
}

std::optional<KeptContent> KeptIn(SQLite::Database& db, int version, std::string_view sha256) {
  // Version 1 had no coding column: everything was deflated as it is.
  SQLite::Statement query(db, version >= 2
                                  ? "SELECT bytes, coding, data FROM contents WHERE sha256 = ?"
                                  : "SELECT bytes, 0, data FROM contents WHERE sha256 = ?");
  BindText(query, 1, sha256);
  if (!query.executeStep()) return std::nullopt;
  const SQLite::Column data = query.getColumn(2);
  return KeptContent{std::string(sha256), query.getColumn(0).getInt64(),
                     static_cast<Coding>(query.getColumn(1).getInt()),
                     std::string(static_cast<const char*>(data.getBlob()),
                                 static_cast<std::size_t>(data.getBytes()))};
}

// The bytes of `kept`, checked against its SHA-256.
std::string Decoded(const KeptContent& kept, const std::string& path) {
  const std::string damaged =
      DamageText(path, "the content kept as " + kept.sha256 + " is damaged");
  std::string bytes;
  try {
    bytes = DecodeContent(kept.coding, kept.data, kept.bytes);
  } catch (const DamagedError& e) {
    throw DamagedError(damaged + ": " + e.what());
  }
  if (Sha256Hex(bytes) != kept.sha256) throw DamagedError(damaged);
  return bytes;
}

std::optional<std::string> ContentIn(SQLite::Database& db, int version, const std::string& path,
                                     std::string_view sha256) {
  const std::optional<KeptContent> kept = KeptIn(db, version, sha256);
  if (!kept) return std::nullopt;
  return Decoded(*kept, path);
}

}  // namespace

Reader::Reader(std::string path, std::unique_ptr<SQLite::Database> db, int version,
               std::optional<FileIdentity> file)
    : path_(std::move(path)), db_(std::move(db)), version_(version), file_(file) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

// A DamagedError raised inside is given `file_`, so the error names the file this Reader opened;
// the order of the tests follows detail::Raise.
void Reader::Fail(const std::exception& e) const {
  if (const auto* damaged = dynamic_cast<const DamagedError*>(&e))
    throw DamagedError(damaged->what(), file_);
  if (ExtendedErrorCode(e) == SQLITE_READONLY_DBMOVED)
    throw MovedError("History " + path_ + ": " + kMovedText);
  if (dynamic_cast<const HistoryError*>(&e) != nullptr) throw HistoryError(e.what());
  if (ErrorCode(e) == SQLITE_CORRUPT || ErrorCode(e) == SQLITE_NOTADB)
    throw DamagedError(DamageText(path_, e.what()), file_);
  Refuse(path_, e.what());
}

std::vector<Record> Reader::List(const ListFilter& filter) const {
  std::vector<Record> records;
  // Built on Each, so both return the same records in the same order.
  Each(filter, [&](const Record& r) { records.push_back(r); });
  return records;
}

void Reader::Each(const ListFilter& filter, const std::function<void(const Record&)>& each) const {
  if (!db_) return;
  try {
    // Every note is read in one pass before the records, rather than one query per record; each
    // record's notes are moved into it, since a record id appears only once.
    std::map<std::int64_t, std::vector<Note>> notes = NotesByRun(*db_, version_);
    // ?1 and ?2 stay NULL when a filter is not set, which makes that test true, so one statement
    // serves every combination of filters; the newest record comes first.
    SQLite::Statement query(*db_, detail::RecordQuery(version_) +
                                      " WHERE (?1 IS NULL OR r.board_index = ?1)"
                                      " AND (?2 IS NULL OR r.file = ?2) ORDER BY r.id DESC");
    if (filter.boardIndex) query.bind(1, *filter.boardIndex);
    if (filter.file) BindText(query, 2, *filter.file);
    while (query.executeStep()) {
      Record r = detail::ReadRecord(query);
      if (const auto found = notes.find(r.id); found != notes.end())
        r.notes = std::move(found->second);
      each(r);
    }
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::optional<Record> Reader::Find(std::int64_t id) const {
  if (!db_) return std::nullopt;
  try {
    SQLite::Statement query(*db_, detail::RecordQuery(version_) + " WHERE r.id = ?");
    query.bind(1, id);
    // Read through ReadAll, so the record's notes are joined with the single-record query.
    std::vector<Record> found = ReadAll(*db_, version_, query);
    if (found.empty()) return std::nullopt;
    return std::move(found[0]);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::vector<Record> Reader::WithTable(std::string_view sha256) const {
  if (!db_) return {};
  try {
    SQLite::Statement query(
        *db_, detail::RecordQuery(version_) + " WHERE r.sha256 = ? ORDER BY r.id DESC");
    BindText(query, 1, sha256);
    return ReadAll(*db_, version_, query);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::vector<Record> Reader::Newest() const {
  if (!db_) return {};
  try {
    // Takes the newest record for each product, board name, board index, range and input mode.
    // From version 3, records without a due date come first, because `due IS NOT NULL` is 0 for
    // them; the rest follow, the soonest due first, and ties go by id.
    SQLite::Statement query(
        *db_, detail::RecordQuery(version_) +
                  " JOIN (SELECT max(id) AS newest FROM runs GROUP BY product_id, board_name,"
                  " board_index, range_index, differential) n ON n.newest = r.id"
                  " ORDER BY " +
                  (version_ >= 3 ? "r.due IS NOT NULL, r.due, r.id" : "r.id"));
    return ReadAll(*db_, version_, query);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::optional<std::string> Reader::Content(std::string_view sha256) const {
  if (!db_) return std::nullopt;
  try {
    return ContentIn(*db_, version_, path_, sha256);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

StationSettings Reader::Station() const {
  // Station settings exist from version 3; before that, the defaults are returned.
  if (!db_ || version_ < 3) return {};
  try {
    return ReadStation(*db_);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

Verification Reader::Verify() const {
  Verification v;
  // Chains exist from version 3; an older history gets only its contents checked.
  v.chained = version_ >= 3;
  if (!db_) return v;
  try {
    if (v.chained) {
      SQLite::Statement runs(*db_, detail::RecordQuery(version_) + " ORDER BY r.id");
      std::string previous = kChainStart;
      // A history that replaced a damaged one goes on after its ids.
      std::int64_t previousId = ReadStation(*db_).runsAfter;
      while (runs.executeStep()) {
        const Record r = detail::ReadRecord(runs);
        const std::string& stored = r.digest;
        const std::string record = "record " + std::to_string(r.id);
        ++v.records;
        // The three tests run in order and report at most one problem per record. A changed record
        // fails its digest. With ids 1, 2 and 4, record 4 reports that record 3 was removed. A
        // record whose digest holds but whose chain does not follow points to an insertion or
        // change before it.
        if (Digest(r) != stored)
          v.problems.push_back(record + ": its fields are not those it was recorded with");
        else if (r.id != previousId + 1)
          v.problems.push_back(record + ": the record before it, " + std::to_string(r.id - 1) +
                               ", was removed");
        else if (Link(previous, stored) != r.chain)
          v.problems.push_back(record + ": it does not follow " +
                               (previous == kChainStart ? std::string("the start of the chain")
                                                        : "record " + std::to_string(previousId)) +
                               " in the chain: a record was inserted or changed before it");
        // The stored chain, not a recomputed one, becomes the previous link, so one broken link is
        // reported once instead of at every record after it.
        previous = r.chain;
        previousId = r.id;
      }
      // This column order differs from kNoteColumns, with digest at 5 and chain at 6, so the
      // indices below are swapped.
      SQLite::Statement notes(*db_,
                              "SELECT id, run_id, time, operator_login, text, digest, chain"
                              " FROM notes ORDER BY id");
      // Notes form a chain of their own that starts from kChainStart; their ids are not checked
      // for gaps.
      previous = kChainStart;
      while (notes.executeStep()) {
        const Note n{notes.getColumn(0).getInt64(),  notes.getColumn(2).getString(),
                     notes.getColumn(3).getString(), notes.getColumn(4).getString(),
                     notes.getColumn(6).getString(), notes.getColumn(5).getString()};
        const std::string& stored = n.digest;
        ++v.notes;
        const std::string note = "note " + std::to_string(n.id);
        // A note's digest covers the record it is on as well.
        if (Digest(n, notes.getColumn(1).getInt64()) != stored)
          v.problems.push_back(note + ": its fields are not those it was recorded with");
        else if (Link(previous, stored) != n.chain)
          v.problems.push_back(note +
                               ": it does not follow the note before it; a note was removed, "
                               "inserted or changed before it");
        previous = n.chain;
      }
    }
    // Every content is decoded and hashed again, in rowid order.
    SQLite::Statement contents(*db_, "SELECT sha256 FROM contents ORDER BY rowid");
    while (contents.executeStep()) {
      const std::string sha256 = contents.getColumn(0).getString();
      ++v.contents;
      try {
        // Only a DamagedError counts as a problem here; any other error ends Verify through Fail.
        ContentIn(*db_, version_, path_, sha256);
      } catch (const DamagedError&) {
        v.problems.push_back("content " + sha256 + ": its bytes do not match its SHA-256");
      }
    }
    // Last: a trigger dropped is no edit itself, but lets one be made.
    for (const char* trigger : {"runs_never_change", "runs_never_go", "contents_never_change",
                                "contents_never_go", "notes_never_change", "notes_never_go"}) {
      // Triggers are checked only in chained histories; otherwise the loop stops at once.
      if (!v.chained) break;
      SQLite::Statement there(*db_,
                              "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?");
      there.bind(1, trigger);
      if (!there.executeStep())
        v.problems.push_back(std::string("the trigger ") + trigger +
                             " that keeps records from being changed was dropped");
    }
    return v;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

// ---- What the lab has ---------------------------------------------------------------------

LabBacklog Reader::NotSentToLab() const {
  if (!db_) return {};
  try {
    LabBacklog backlog;
    // From version 4 sent runs and notes are marked in lab_sent_runs and lab_sent_notes. Earlier
    // versions mark nothing, so every run, and from version 3 every note, counts as not sent.
    if (version_ >= 4) {
      backlog.runs = db_->execAndGet(
                            "SELECT count(*) FROM runs r LEFT JOIN lab_sent_runs s ON s.run_id = "
                            "r.id WHERE s.run_id IS NULL")
                         .getInt64();
      backlog.notes = db_->execAndGet(
                             "SELECT count(*) FROM notes n LEFT JOIN lab_sent_notes s ON"
                             " s.note_id = n.id WHERE s.note_id IS NULL")
                          .getInt64();
    } else {
      backlog.runs = db_->execAndGet("SELECT count(*) FROM runs").getInt64();
      if (version_ >= 3) backlog.notes = db_->execAndGet("SELECT count(*) FROM notes").getInt64();
    }
    return backlog;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::vector<Record> Reader::RunsNotSentToLab(std::int64_t afterId, std::size_t limit) const {
  if (!db_) return {};
  try {
    // Paged by id: `afterId` is the last id of the previous page and `limit` is the page size. An
    // afterId of 0 and a limit of 100 give the first 100 unsent records, oldest first.
    SQLite::Statement query(
        *db_, detail::RecordQuery(version_) +
                  (version_ >= 4 ? " LEFT JOIN lab_sent_runs s ON s.run_id = r.id"
                                   " WHERE s.run_id IS NULL AND r.id > ? ORDER BY r.id LIMIT ?"
                                 : " WHERE r.id > ? ORDER BY r.id LIMIT ?"));
    query.bind(1, afterId);
    query.bind(2, static_cast<std::int64_t>(limit));
    return ReadAll(*db_, version_, query);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::vector<NoteOn> Reader::NotesNotSentToLab(std::int64_t afterId, std::size_t limit) const {
  // Before version 4 nothing is offered.
  if (!db_ || version_ < 4) return {};
  try {
    // Only notes on records already marked sent are offered, so a note reaches the lab after the
    // record it is on.
    SQLite::Statement query(*db_,
                            "SELECT n.run_id, n.id, n.time, n.operator_login, n.text, n.chain,"
                            " n.digest FROM notes n JOIN lab_sent_runs r ON r.run_id = n.run_id"
                            " LEFT JOIN lab_sent_notes s ON s.note_id = n.id"
                            " WHERE s.note_id IS NULL AND n.id > ? ORDER BY n.id LIMIT ?");
    query.bind(1, afterId);
    query.bind(2, static_cast<std::int64_t>(limit));
    std::vector<NoteOn> notes;
    while (query.executeStep())
      notes.push_back(NoteOn{query.getColumn(0).getInt64(),
                             Note{query.getColumn(1).getInt64(), query.getColumn(2).getString(),
                                  query.getColumn(3).getString(), query.getColumn(4).getString(),
                                  query.getColumn(5).getString(), query.getColumn(6).getString()}});
    return notes;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::optional<KeptContent> Reader::Kept(std::string_view sha256) const {
  if (!db_) return std::nullopt;
  try {
    std::optional<KeptContent> kept = KeptIn(*db_, version_, sha256);
    // Decoded only to check it: the coded form is returned, and a damaged content raises instead
    // of being handed on.
    if (kept) Decoded(*kept, path_);
    return kept;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

// ---- Recording ----------------------------------------------------------------------------

namespace {

// The table used before the run: the replaced file when it is a calibration file, else the
// newest earlier record's of the same board, range and input mode.
std::optional<std::pair<AsFoundTable, std::string>> TableFound(
    SQLite::Database& db, const std::string& path, const Record& run,
    const std::optional<ReplacedFile>& replaced) {
  // Only a replaced file of exactly a calibration file's size counts as a table; any other size
  // falls back to the previous record's table.
  if (replaced && replaced->bytes.size() == calib::kCalFileBytes)
    return std::pair{AsFoundTable{run.replaced->sha256, kAsFoundReplaced},
                     std::string(replaced->bytes)};
  SQLite::Statement previous(db,
                             "SELECT sha256 FROM runs WHERE product_id = ? AND board_name = ? AND"
                             " board_index = ? AND range_index = ? AND differential = ?"
                             " ORDER BY id DESC LIMIT 1");
  previous.bind(1, static_cast<std::int64_t>(run.productId));
  BindText(previous, 2, run.boardName);
  previous.bind(3, run.boardIndex);
  previous.bind(4, run.rangeIndex);
  previous.bind(5, run.differential ? 1 : 0);
  if (!previous.executeStep()) return std::nullopt;
  const std::string sha256 = previous.getColumn(0).getString();
  // Read at kSchemaVersion, since a recorder's history was migrated when it was opened.
  std::optional<std::string> table = ContentIn(db, kSchemaVersion, path, sha256);
  // An earlier content of another size is no table, so there is no as-found value.
  if (!table || table->size() != calib::kCalFileBytes) return std::nullopt;
  return std::pair{AsFoundTable{sha256, kAsFoundPrevious}, std::move(*table)};
}

// What the chain reports at raw count `count` through `table`, in volts.
double VoltsAt(const calib::RangeParams& range, std::string_view table, std::uint16_t count) {
  // Each entry is two little-endian bytes at twice its count: count 1000 reads bytes 2000 and
  // 2001.
  const std::size_t at = std::size_t{count} * 2;
  const auto entry = static_cast<std::uint16_t>(static_cast<unsigned char>(table[at]) |
                                                static_cast<unsigned char>(table[at + 1]) << 8);
  return calib::CountsToVolts(range, entry);
}

void FillAsFoundAndLeft(SQLite::Database& db, const std::string& path, Record& run,
                        std::string_view table, const std::optional<ReplacedFile>& replaced) {
  // Cleared first, so a Record reused from an earlier Add keeps no old values when its range or
  // table cannot be used.
  run.asFound.reset();
  run.offsetAsFound = run.offsetAsLeft = run.gainAsFound = run.gainAsLeft = std::nullopt;
  if (run.rangeIndex < 0 || run.rangeIndex >= calib::kRangeCount ||
      table.size() != calib::kCalFileBytes)
    return;
  const calib::RangeParams range = calib::RangeParamsFor(run.rangeIndex);
  const auto found = TableFound(db, path, run, replaced);
  if (found) run.asFound = found->first;
  const auto fill = [&](const std::optional<std::uint16_t>& count, std::optional<double>& asFound,
                        std::optional<double>& asLeft) {
    // Without a count there is no value. As-left always comes from the new table; as-found only
    // when an earlier table was found.
    if (!count) return;
    asLeft = VoltsAt(range, table, *count);
    if (found) asFound = VoltsAt(range, found->second, *count);
  };
  fill(run.offsetCount, run.offsetAsFound, run.offsetAsLeft);
  fill(run.gainCount, run.gainAsFound, run.gainAsLeft);
}

std::string LastLink(SQLite::Database& db, const char* table) {
  SQLite::Statement last(db,
                         std::string("SELECT chain FROM ") + table + " ORDER BY id DESC LIMIT 1");
  // A table with no rows starts from kChainStart.
  return last.executeStep() ? last.getColumn(0).getString() : kChainStart;
}

// The next id of `table`: after its last, and after `after`, the last the station's earlier
// history used.
std::int64_t NextId(SQLite::Database& db, const char* table, std::int64_t after) {
  // With runs ending at id 7 and runs_after 40 from an earlier history, the next id is 41; with
  // runs_after 3, it is 8.
  return std::max(
             db.execAndGet(std::string("SELECT coalesce(max(id), 0) FROM ") + table).getInt64(),
             after) +
         1;
}

}  // namespace

Recorder::Recorder(Recorder&&) noexcept = default;
Recorder& Recorder::operator=(Recorder&&) noexcept = default;
Recorder::~Recorder() = default;

std::string Recorder::Keep(std::string_view bytes) {
  try {
    // The content is kept in a transaction of its own.
    SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    std::string sha256 = KeepIn(*db_, bytes);
    transaction.commit();
    return sha256;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::int64_t Recorder::Add(Record& run, std::string_view table,
                           std::optional<ReplacedFile> replacedFile) {
  try {
    // One transaction under the write lock: two Finishes at once give one chain.
    SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    // The replaced file is kept before the table, so both digests are known before the record is
    // built.
    if (replacedFile)
      run.replaced =
          Replaced{KeepIn(*db_, replacedFile->bytes),
                   static_cast<std::int64_t>(replacedFile->bytes.size()), replacedFile->mode};
    run.sha256 = KeepIn(*db_, table);
    // The settings are read inside the same transaction, so the station id, reference and due date
    // match the settings at commit.
    const StationSettings station = ReadStation(*db_);
    run.stationId = station.id;
    run.reference = station.reference;
    run.due = DueDate(run.time, station.intervalDays);
    FillAsFoundAndLeft(*db_, path_, run, table, replacedFile);
    // A new record has no notes yet.
    run.notes.clear();
    // The id comes first, then the digest over the filled record, then the link to the last stored
    // chain: the digest needs every field it covers set, and the link needs the digest.
    run.id = NextId(*db_, "runs", station.runsAfter);
    run.digest = Digest(run);
    run.chain = Link(LastLink(*db_, "runs"), run.digest);
    detail::InsertRecord(*db_, run, run.digest);
    transaction.commit();
    return run.id;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

Note Recorder::AddNote(std::int64_t runId, const std::string& text,
                       const std::string& operatorLogin, const std::string& time) {
  try {
    SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement run(*db_, "SELECT 1 FROM runs WHERE id = ?");
    run.bind(1, runId);
    // Refused inside the transaction, which rolls back as it goes out of scope without a commit.
    if (!run.executeStep()) Refuse(path_, "no record " + std::to_string(runId));
    // Note ids continue after notes_after, just as record ids continue after runs_after.
    Note note{
        NextId(*db_, "notes", ReadStation(*db_).notesAfter), time, operatorLogin, text, {}, {}};
    note.digest = Digest(note, runId);
    const std::string& digest = note.digest;
    note.chain = Link(LastLink(*db_, "notes"), digest);
    SQLite::Statement insert(*db_,
                             "INSERT INTO notes (id, run_id, time, operator_login, text, digest,"
                             " chain) VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, note.id);
    insert.bind(2, runId);
    BindText(insert, 3, note.time);
    BindText(insert, 4, note.operatorLogin);
    BindText(insert, 5, note.text);
    BindText(insert, 6, digest);
    BindText(insert, 7, note.chain);
    insert.exec();
    transaction.commit();
    return note;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void Recorder::SetReference(const std::string& reference) {
  try {
    // One upsert, committed by itself with no explicit transaction.
    SetSetting(*db_, "reference", reference);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void Recorder::SetIntervalDays(int days) {
  try {
    // Stored as text; ReadStation reads it back as a number.
    SetSetting(*db_, "interval_days", std::to_string(days));
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void Recorder::SetLab(const std::string& connection) {
  try {
    SetSetting(*db_, "lab", connection);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void Recorder::MarkSentToLab(const std::vector<std::int64_t>& runIds,
                             const std::vector<std::int64_t>& noteIds, const std::string& time) {
  try {
    SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    // INSERT OR IGNORE: marking an id that is already marked keeps its first time and raises
    // nothing.
    SQLite::Statement run(*db_, "INSERT OR IGNORE INTO lab_sent_runs (run_id, time) VALUES (?, ?)");
    for (const std::int64_t id : runIds) {
      run.bind(1, id);
      BindText(run, 2, time);
      run.exec();
      // The reset lets the prepared statement run again with the next id's bindings.
      run.reset();
    }
    SQLite::Statement note(*db_,
                           "INSERT OR IGNORE INTO lab_sent_notes (note_id, time) VALUES (?, ?)");
    for (const std::int64_t id : noteIds) {
      note.bind(1, id);
      BindText(note, 2, time);
      note.exec();
      note.reset();
    }
    transaction.commit();
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void Recorder::AdoptStation(const StationSettings& settings) {
  try {
    // All six settings go in one transaction, so a reader sees either the old set or the new one.
    // runs_after and notes_after make the new ids here continue after the adopted history's.
    SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    SetSetting(*db_, "id", settings.id);
    SetSetting(*db_, "reference", settings.reference);
    SetSetting(*db_, "interval_days", std::to_string(settings.intervalDays));
    SetSetting(*db_, "lab", settings.lab);
    SetSetting(*db_, "runs_after", std::to_string(settings.runsAfter));
    SetSetting(*db_, "notes_after", std::to_string(settings.notesAfter));
    transaction.commit();
  } catch (const std::exception& e) {
    Fail(e);
  }
}

}  // namespace history
