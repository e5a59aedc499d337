#pragma once
// What the first 100 bytes of a file say about it, read before SQLite is let near it: whether
// it is a SQLite database at all, whose (PRAGMA application_id), its schema version and whether
// it is in WAL mode. SQLite itself would take a WAL database over with a new -shm file, and
// check it point on close; a file that is not ours is told apart before that can happen.

#include <cstdint>
#include <optional>
#include <string>

namespace history::detail {

struct FileHeader {
  bool empty = false;  ///< 0 bytes: nothing in it yet
  bool wal = false;    ///< its read and write versions say WAL
  std::int32_t applicationId = 0;
  int userVersion = 0;
};

// The header of the regular file at `path`, opened without blocking; none when there is no
// file. Raises HistoryError for a directory or another file that is not regular, and
// NotOursError ("file is not a database", as SQLite says it) for one that does not begin as a
// SQLite database does.
std::optional<FileHeader> ReadFileHeader(const std::string& path);

// Raises NotOursError for a header that cannot be ours: another program's application id,
// another program's database in WAL mode (ours keep a rollback journal), one made by a newer
// systemcal.
void RefuseForeignHeader(const std::string& path, const FileHeader& header);

}  // namespace history::detail
