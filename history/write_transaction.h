#pragma once
// Every write of ours to a history: one transaction under the write lock, which first checks
// the whole history unless it is exactly as our last commit left it (commit_stamp.h), so that
// no page of a history another program changed is written over unchecked; SQLite itself checks
// each page it reads as it changes it (cell_size_check). After the commit, the stamp.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <memory>
#include <optional>
#include <string>

#include "history/commit_stamp.h"

namespace history::detail {

// PRAGMA quick_check, every page: DamagedError naming the history and what it found first.
void CheckWhole(SQLite::Database& db, const std::string& path);

// Whether the history at `path` is as a commit of ours left it, by the stamp kept beside it.
// Under a lock of the caller's.
bool UnchangedSinceOurCommit(SQLite::Database& db, const std::string& path);

class WriteTransaction {
 public:
  // `last`: the stamp of this process's last commit to the history, none before the first;
  // Commit sets it.
  WriteTransaction(SQLite::Database& db, const std::string& path,
                   std::unique_ptr<CommitStamp>& last);
  // Commits, and keeps the stamp; without it, the destructor rolls back.
  void Commit();

 private:
  SQLite::Transaction transaction_;
  SQLite::Database& db_;
  const std::string& path_;
  std::unique_ptr<CommitStamp>& last_;
  std::optional<CommitStamp> before_;
};

}  // namespace history::detail
