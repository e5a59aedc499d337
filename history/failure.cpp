/*
 * Turns exceptions from SQLite and from the history itself into the history's error types, with
 * messages that always begin with the history's path.
 */
#include "history/failure.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace history::detail {

void Refuse(const std::string& path, const std::string& reason) {
  throw HistoryError("History " + path + ": " + reason);
}

std::string DamageText(const std::string& path, const std::string& what) {
  return "History " + path + ": damaged (" + what + ")";
}

const char kMovedText[] = "it was moved away while in use, as a damaged history is set aside";

// The dynamic_cast tells a SQLite::Exception apart from any other exception, since only a
// SQLite::Exception carries a result code.
int ErrorCode(const std::exception& e) {
  const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e);
  return sqlite == nullptr ? SQLITE_OK : sqlite->getErrorCode();
}

int ExtendedErrorCode(const std::exception& e) {
  const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e);
  return sqlite == nullptr ? SQLITE_OK : sqlite->getExtendedErrorCode();
}

// The order of the tests matters. A DamagedError is raised again so that it carries `file`. A
// moved database is caught before the general HistoryError case. Only exceptions that are not yet
// the history's own are judged by their SQLite code. Anything left becomes a plain HistoryError
// through Refuse.
void Raise(const std::exception& e, const std::string& path,
           const std::optional<FileIdentity>& file) {
  if (const auto* damaged = dynamic_cast<const DamagedError*>(&e))
    throw DamagedError(damaged->what(), file);
  if (ExtendedErrorCode(e) == SQLITE_READONLY_DBMOVED)
    throw MovedError("History " + path + ": " + kMovedText);
  if (dynamic_cast<const HistoryError*>(&e) != nullptr) throw HistoryError(e.what());
  if (ErrorCode(e) == SQLITE_CORRUPT || ErrorCode(e) == SQLITE_NOTADB)
    throw DamagedError(DamageText(path, e.what()), file);
  Refuse(path, e.what());
}

}  // namespace history::detail
