// Opening a history, to read or to record: the file told apart before SQLite may change it, its
// tables checked, the whole checked, and its schema brought up to date for recording.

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
#include <memory>

#include "calib/file_identity.h"
#include "calib/open_file.h"
#include "history/failure.h"
#include "history/file_header.h"
#include "history/history.h"
#include "history/schema.h"
#include "history/sql.h"
#include "history/write_transaction.h"

namespace history {
namespace {

using detail::ErrorCode;
using detail::ExtendedErrorCode;
using detail::Refuse;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr long long kReadMapBytes = 1LL << 30;

#ifdef _WIN32
// Every missing folder above `path`; Windows gives it the access list of the folder above.
void MakeFolders(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(calib::WidePath(path)).parent_path();
  std::error_code error;
  if (!folder.empty() && !std::filesystem::create_directories(folder, error) && error)
    Refuse(path, "cannot create the folder " + calib::PathText(folder) + ": " + error.message());
}
#else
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
#endif

// SQLite would make a new file with the umask's mode; the history is the user's alone. An
// existing file, a database or not, is opened as it is and never truncated.
void MakeFile(const std::string& path) {
  const int fd = calib::OpenFile(path, O_RDWR | O_CREAT | calib::kOpenNonBlocking, kFileMode);
  if (fd < 0) Refuse(path, std::strerror(errno));
  struct stat status {};
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  if (!regular) Refuse(path, "not a regular file");
}

// Debian's SQLite reads a name that begins with "file:" as a URI; "./" before a relative name
// keeps every history path a file name. On Windows a path is absolute as Windows writes it
// too: "C:\\...", "\\\\server\\share\\...".
std::string FileName(const std::string& path) {
#ifdef _WIN32
  if (path.starts_with('\\') || std::filesystem::path(calib::WidePath(path)).is_absolute())
    return path;
#endif
  return path.starts_with('/') ? path : "./" + path;
}

// Windows' stat has no inode: calib's identity is the volume serial and file index there.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
  const std::optional<calib::FileIdentity> file = calib::IdentityOf(path);
  if (!file) return std::nullopt;
  return FileIdentity{file->volume, file->index};
}

bool MayWrite(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  return ::access(path.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK) == 0;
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
  db.exec(detail::sql::kJournalMode);
  db.exec(detail::sql::kSynchronous);
  db.exec(detail::sql::kForeignKeys);
}

// The name led to another file, or to none, while it was being opened: another Finish set a
// damaged history aside and started a new one there.
struct MovedWhileOpening {};

bool Moved(const std::exception& e) {
  return ExtendedErrorCode(e) == SQLITE_READONLY_DBMOVED || ErrorCode(e) == SQLITE_CANTOPEN;
}

struct Opened {
  std::unique_ptr<SQLite::Database> db;
  std::optional<FileIdentity> file;
  std::unique_ptr<detail::CommitStamp> lastCommit;
};

Opened OpenOnce(const std::string& path, std::chrono::milliseconds busyTimeout) {
  MakeFolders(path);
  MakeFile(path);
  // Before SQLite opens it: a file that is not ours stays exactly as it is.
  const std::optional<detail::FileHeader> header = detail::ReadFileHeader(path);
  if (!header) throw MovedWhileOpening{};
  detail::RefuseForeignHeader(path, *header);
  const std::optional<FileIdentity> opened = IdentityOf(path);
  bool ours = header->applicationId == kApplicationId;
  try {
    auto db = std::make_unique<SQLite::Database>(FileName(path), SQLite::OPEN_READWRITE,
                                                 static_cast<int>(busyTimeout.count()));
    db->exec(detail::sql::kCellSizeCheck);
    // The first read rolls back what a killed writer left.
    CheckOwnership(*db, path);
    ours = true;
    Configure(*db);
    // Checked, and read again, under the write lock: another process may be making or
    // migrating it now.
    std::unique_ptr<detail::CommitStamp> lastCommit;
    std::optional<detail::WriteTransaction> migration;
    try {
      migration.emplace(*db, path, lastCommit);
    } catch (const DamagedError& e) {
      throw DamagedError(e.what(), opened);
    }
    const int version = CheckOwnershipIn(*db, path);
    detail::Migrate(*db, version);
    migration->Commit();
    if (IdentityOf(path) != opened) throw MovedWhileOpening{};
    return {std::move(db), opened, std::move(lastCommit)};
  } catch (const HistoryError&) {
    throw;
  } catch (const MovedWhileOpening&) {
    throw;
  } catch (const std::exception& e) {
    if (Moved(e)) throw MovedWhileOpening{};
    // Only a file known to be ours is called damaged; any other stays a stranger's.
    if (ours && ErrorCode(e) == SQLITE_CORRUPT)
      throw DamagedError(detail::DamageText(path, e.what()), opened);
    if (!ours && (ErrorCode(e) == SQLITE_CORRUPT || ErrorCode(e) == SQLITE_NOTADB))
      throw NotOursError("History " + path + ": " + e.what());
    throw;
  }
}

}  // namespace

Recorder OpenForRecording(const std::string& path, std::chrono::milliseconds busyTimeout) {
  if (path.empty()) Refuse(path, "no file named");
  constexpr int kAttempts = 5;
  try {
    for (int attempt = 1;; ++attempt) {
      try {
        Opened opened = OpenOnce(path, busyTimeout);
        Recorder recorder(path, std::move(opened.db), kSchemaVersion, opened.file);
        recorder.lastCommit_ = std::move(opened.lastCommit);
        return recorder;
      } catch (const MovedWhileOpening&) {
        if (attempt == kAttempts) throw MovedError("History " + path + ": " + detail::kMovedText);
      }
    }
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
    db->exec(detail::sql::MapSize(kReadMapBytes));
    db->exec(detail::sql::kCellSizeCheck);
    SQLite::Transaction read(*db, SQLite::TransactionBehavior::DEFERRED);
    const int version = CheckOwnershipIn(*db, path);
    if (version == 0) return Reader(path, nullptr, 0);
    if (!detail::UnchangedSinceOurCommit(*db, path)) detail::CheckWhole(*db, path);
    read.commit();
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
        throw DamagedError(detail::DamageText(path, e.what()));
      throw NotOursError("History " + path + ": " + e.what());
    }
    Refuse(path, e.what());
  }
}

}  // namespace history
