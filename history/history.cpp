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

#include "history/content_codec.h"
#include "history/file_header.h"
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
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::string partial;
  for (const std::filesystem::path& part : folder) {
    if (!partial.empty() && !partial.ends_with('/')) partial += '/';
    partial += part.string();
    if (::mkdir(partial.c_str(), kFolderMode) != 0 && errno != EEXIST)
      Refuse(path, "cannot create the folder " + partial + ": " + std::strerror(errno));
  }
}

// SQLite would make a new file with the umask's mode; the history is the user's alone. An
// existing file, a database or not, is opened as it is and never truncated.
void MakeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, kFileMode);
  if (fd < 0) Refuse(path, std::strerror(errno));
  struct stat status {};
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  if (!regular) Refuse(path, "not a regular file");
}

// Debian's SQLite reads a name that begins with "file:" as a URI; "./" before a relative name
// keeps every history path a file name.
std::string FileName(const std::string& path) {
  return path.starts_with('/') ? path : "./" + path;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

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
  db.exec("PRAGMA foreign_keys = ON");
}

// PRAGMA quick_check: "ok", or what it found first.
void CheckWhole(SQLite::Database& db, const std::string& path) {
  SQLite::Statement check(db, "PRAGMA quick_check(1)");
  const std::string result = check.executeStep() ? check.getColumn(0).getString() : "no answer";
  if (result != "ok") throw DamagedError(DamageText(path, result));
}

// The columns of a record, in the order Read takes them.
constexpr char kRecordColumns[] =
    "SELECT r.id, r.time, r.version, r.board_index, r.product_id, r.board_name, r.range_index,"
    " r.range_caption, r.differential, r.offset_expected, r.offset_observed, r.gain_expected,"
    " r.gain_observed, r.cal_offset, r.cal_gain, r.file, r.sha256, r.replaced_sha256, c.bytes"
    " FROM runs r LEFT JOIN contents c ON c.sha256 = r.replaced_sha256";

Record Read(SQLite::Statement& row) {
  Record r;
  r.id = row.getColumn(0).getInt64();
  r.time = row.getColumn(1).getString();
  r.version = row.getColumn(2).getString();
  r.boardIndex = row.getColumn(3).getInt();
  r.productId = static_cast<std::uint32_t>(row.getColumn(4).getInt64());
  r.boardName = row.getColumn(5).getString();
  r.rangeIndex = row.getColumn(6).getInt();
  r.rangeCaption = row.getColumn(7).getString();
  r.differential = row.getColumn(8).getInt() != 0;
  r.offsetExpected = row.getColumn(9).getString();
  r.offsetObserved = row.getColumn(10).getString();
  r.gainExpected = row.getColumn(11).getString();
  r.gainObserved = row.getColumn(12).getString();
  r.calOffset = row.getColumn(13).getDouble();
  r.calGain = row.getColumn(14).getDouble();
  r.file = row.getColumn(15).getString();
  r.sha256 = row.getColumn(16).getString();
  if (!row.getColumn(17).isNull())
    r.replaced = Replaced{row.getColumn(17).getString(), row.getColumn(18).getInt64()};
  return r;
}

std::vector<Record> ReadAll(SQLite::Statement& query) {
  std::vector<Record> records;
  while (query.executeStep()) records.push_back(Read(query));
  return records;
}

// As text, whatever bytes it holds: a path need not be UTF-8. (The pointer-and-size overload
// would bind a blob, which never equals a text.)
void BindText(SQLite::Statement& statement, int index, std::string_view text) {
  statement.bind(index, std::string(text));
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

std::string UtcTime(std::time_t when) {
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// ---- Opening ------------------------------------------------------------------------------

Recorder OpenForRecording(const std::string& path, std::chrono::milliseconds busyTimeout) {
  if (path.empty()) Refuse(path, "no file named");
  try {
    MakeFolders(path);
    MakeFile(path);
    // Before SQLite opens it: a file that is not ours stays exactly as it is.
    const detail::FileHeader header = detail::ReadFileHeader(path).value();
    detail::RefuseForeignHeader(path, header);
    const std::optional<FileIdentity> opened = IdentityOf(path);
    auto db = std::make_unique<SQLite::Database>(FileName(path), SQLite::OPEN_READWRITE,
                                                 static_cast<int>(busyTimeout.count()));
    bool ours = header.applicationId == kApplicationId;
    try {
      // The first read rolls back what a killed writer left.
      CheckOwnership(*db, path);
      ours = true;
      try {
        CheckWhole(*db, path);
      } catch (const DamagedError& e) {
        throw DamagedError(e.what(), opened);
      }
      Configure(*db);
      // Read again under the write lock: another process may be making or migrating it now.
      SQLite::Transaction migration(*db, SQLite::TransactionBehavior::IMMEDIATE);
      const int version = CheckOwnershipIn(*db, path);
      detail::Migrate(*db, version);
      migration.commit();
    } catch (const HistoryError&) {
      throw;
    } catch (const std::exception& e) {
      // Only a file known to be ours is called damaged; any other stays a stranger's.
      if (ours && ErrorCode(e) == SQLITE_CORRUPT)
        throw DamagedError(DamageText(path, e.what()), opened);
      if (!ours && (ErrorCode(e) == SQLITE_CORRUPT || ErrorCode(e) == SQLITE_NOTADB))
        throw NotOursError("History " + path + ": " + e.what());
      throw;
    }
    return Recorder(path, std::move(db), kSchemaVersion, opened);
  } catch (const HistoryError&) {
    throw;
  } catch (const std::exception& e) {
    Refuse(path, e.what());
  }
}

std::optional<Reader> OpenForReading(const std::string& path,
                                     std::chrono::milliseconds busyTimeout) {
  const std::optional<detail::FileHeader> header = detail::ReadFileHeader(path);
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
    if (version == 0) return Reader(path, nullptr, 0);
    CheckWhole(*db, path);
    return Reader(path, std::move(db), version);
  } catch (const HistoryError&) {
    throw;
  } catch (const std::exception& e) {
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

Reader::Reader(std::string path, std::unique_ptr<SQLite::Database> db, int version,
               std::optional<FileIdentity> file)
    : path_(std::move(path)), db_(std::move(db)), version_(version), file_(file) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

void Reader::Fail(const std::exception& e) const {
  if (const auto* damaged = dynamic_cast<const DamagedError*>(&e))
    throw DamagedError(damaged->what(), file_);
  if (ErrorCode(e) == SQLITE_CORRUPT || ErrorCode(e) == SQLITE_NOTADB)
    throw DamagedError(DamageText(path_, e.what()), file_);
  Refuse(path_, e.what());
}

std::vector<Record> Reader::List(const ListFilter& filter) const {
  if (!db_) return {};
  try {
    SQLite::Statement query(*db_, std::string(kRecordColumns) +
                                      " WHERE (?1 IS NULL OR r.board_index = ?1)"
                                      " AND (?2 IS NULL OR r.file = ?2) ORDER BY r.id DESC");
    if (filter.boardIndex) query.bind(1, *filter.boardIndex);
    if (filter.file) BindText(query, 2, *filter.file);
    return ReadAll(query);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::optional<Record> Reader::Find(std::int64_t id) const {
  if (!db_) return std::nullopt;
  try {
    SQLite::Statement query(*db_, std::string(kRecordColumns) + " WHERE r.id = ?");
    query.bind(1, id);
    if (!query.executeStep()) return std::nullopt;
    return Read(query);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::vector<Record> Reader::WithTable(std::string_view sha256) const {
  if (!db_) return {};
  try {
    SQLite::Statement query(*db_,
                            std::string(kRecordColumns) + " WHERE r.sha256 = ? ORDER BY r.id DESC");
    BindText(query, 1, sha256);
    return ReadAll(query);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::optional<std::string> Reader::Content(std::string_view sha256) const {
  if (!db_) return std::nullopt;
  try {
    // Version 1 had no coding column: everything was deflated as it is.
    SQLite::Statement query(*db_, version_ >= 2
                                      ? "SELECT bytes, coding, data FROM contents WHERE sha256 = ?"
                                      : "SELECT bytes, 0, data FROM contents WHERE sha256 = ?");
    BindText(query, 1, sha256);
    if (!query.executeStep()) return std::nullopt;
    const SQLite::Column data = query.getColumn(2);
    const std::string damaged =
        DamageText(path_, "the content kept as " + std::string(sha256) + " is damaged");
    std::string bytes;
    try {
      bytes = DecodeContent(static_cast<Coding>(query.getColumn(1).getInt()),
                            std::string_view(static_cast<const char*>(data.getBlob()),
                                             static_cast<std::size_t>(data.getBytes())),
                            query.getColumn(0).getInt64());
    } catch (const DamagedError& e) {
      throw DamagedError(damaged + ": " + e.what());
    }
    if (Sha256Hex(bytes) != sha256) throw DamagedError(damaged);
    return bytes;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

// ---- Recording ----------------------------------------------------------------------------

Recorder::Recorder(Recorder&&) noexcept = default;
Recorder& Recorder::operator=(Recorder&&) noexcept = default;
Recorder::~Recorder() = default;

std::string Recorder::Keep(std::string_view bytes) {
  try {
    SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    std::string sha256 = KeepIn(*db_, bytes);
    transaction.commit();
    return sha256;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

std::int64_t Recorder::Add(Record& run, std::string_view table,
                           std::optional<std::string_view> replacedBytes) {
  try {
    SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    if (replacedBytes)
      run.replaced =
          Replaced{KeepIn(*db_, *replacedBytes), static_cast<std::int64_t>(replacedBytes->size())};
    run.sha256 = KeepIn(*db_, table);
    SQLite::Statement insert(
        *db_,
        "INSERT INTO runs (time, version, board_index, product_id, board_name, range_index,"
        " range_caption, differential, offset_expected, offset_observed, gain_expected,"
        " gain_observed, cal_offset, cal_gain, file, sha256, replaced_sha256)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    BindText(insert, 1, run.time);
    BindText(insert, 2, run.version);
    insert.bind(3, run.boardIndex);
    insert.bind(4, static_cast<std::int64_t>(run.productId));
    BindText(insert, 5, run.boardName);
    insert.bind(6, run.rangeIndex);
    BindText(insert, 7, run.rangeCaption);
    insert.bind(8, run.differential ? 1 : 0);
    BindText(insert, 9, run.offsetExpected);
    BindText(insert, 10, run.offsetObserved);
    BindText(insert, 11, run.gainExpected);
    BindText(insert, 12, run.gainObserved);
    insert.bind(13, run.calOffset);
    insert.bind(14, run.calGain);
    BindText(insert, 15, run.file);
    BindText(insert, 16, run.sha256);
    if (run.replaced)
      BindText(insert, 17, run.replaced->sha256);
    else
      insert.bind(17);
    insert.exec();
    run.id = db_->getLastInsertRowid();
    transaction.commit();
    return run.id;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

}  // namespace history
