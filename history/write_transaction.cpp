#include "history/write_transaction.h"

#include <SQLiteCpp/Statement.h>

#include "history/errors.h"
#include "history/failure.h"
#include "history/sql.h"

namespace history::detail {

void CheckWhole(SQLite::Database& db, const std::string& path) {
  SQLite::Statement check(db, sql::kQuickCheck);
  const std::string result = check.executeStep() ? check.getColumn(0).getString() : "no answer";
  if (result != "ok") throw DamagedError(DamageText(path, result));
}

bool UnchangedSinceOurCommit(SQLite::Database& db, const std::string& path) {
  const std::optional<CommitStamp> now = StampNow(db, path);
  return now && KeptStamp(path) == now;
}

WriteTransaction::WriteTransaction(SQLite::Database& db, const std::string& path,
                                   std::unique_ptr<CommitStamp>& last)
    : transaction_(db, SQLite::TransactionBehavior::IMMEDIATE),
      db_(db),
      path_(path),
      last_(last),
      // Under the write lock: no commit can move it now.
      before_(StampNow(db, path)) {
  // This process's own last commit is believed even before its tick has passed.
  if (!before_ || !(last_ ? *last_ == *before_ : KeptStamp(path) == before_)) {
    last_.reset();
    CheckWhole(db, path);
  }
}

void WriteTransaction::Commit() {
  transaction_.commit();
  const std::optional<CommitStamp> after = StampNow(db_, path_);
  // Our commit moved the counter by one, or wrote nothing; any other move is another's.
  if (before_ && after && after->device == before_->device && after->inode == before_->inode &&
      (after->counter == before_->counter + 1 || *after == *before_)) {
    KeepStamp(path_, *after);
    last_ = std::make_unique<CommitStamp>(*after);
  } else {
    ForgetStamp(path_);
    last_.reset();
  }
}

}  // namespace history::detail
