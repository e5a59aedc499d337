#pragma once
// Whether a history is still exactly as our last commit left it, so that opening it need not
// check every page again. After each of our commits a stamp beside the history (NAME-checked)
// keeps which file it is, its size, the time of its last change (ctime, which no program can
// set back) and SQLite's file change counter, which every commit of any SQLite program
// increments. A history whose stamp still matches was changed by nothing since: not by another
// program through SQLite (the counter), nor by one that wrote its bytes (the ctime). Anything
// else, a missing or unreadable stamp included, means the whole history is checked first.
//
// A change within the same tick of the clock as our commit would keep its ctime: a stamp kept
// before the clock passed that tick is not believed by another process, and the recorder waits
// for the tick before it lets the history go (Settle).

#include <cstdint>
#include <optional>
#include <string>

namespace SQLite {
class Database;
}

namespace history::detail {

struct CommitStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t changedSeconds = 0;  ///< ctime
  std::int64_t changedNanoseconds = 0;
  std::uint32_t counter = 0;  ///< SQLite's file change counter (0 for an empty file)
  bool operator==(const CommitStamp&) const = default;
};

// The history at `path`, open in `db`, as it stands; none when it cannot be read. Under a lock
// of the caller's, so that no commit moves its counter meanwhile. The header is read through
// SQLite's own descriptor: closing another one of the file would drop SQLite's locks.
std::optional<CommitStamp> StampNow(SQLite::Database& db, const std::string& path);

// The stamp beside `path`, when there is one and it was kept after its commit's tick.
std::optional<CommitStamp> KeptStamp(const std::string& path);

// Keeps `stamp` beside `path`; best effort: where it cannot, the next open checks the whole.
void KeepStamp(const std::string& path, const CommitStamp& stamp);

// Drops the stamp, so that the next open checks the whole history.
void ForgetStamp(const std::string& path);

// After our last commit, which left `stamp`: waits for the clock to pass its tick, then keeps it
// again, to be believed, unless the history has changed since.
void Settle(SQLite::Database& db, const std::string& path, const CommitStamp& stamp);

}  // namespace history::detail
