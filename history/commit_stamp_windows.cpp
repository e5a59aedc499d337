// Windows keeps no stamp: ctime, which the stamp relies on to see bytes written behind SQLite's
// back, is no change time there. So every open checks the whole history, as it always did.
#include "history/commit_stamp.h"

namespace history::detail {

std::optional<CommitStamp> StampNow(SQLite::Database&, const std::string&) {
  return std::nullopt;
}

std::optional<CommitStamp> KeptStamp(const std::string&) {
  return std::nullopt;
}

void KeepStamp(const std::string&, const CommitStamp&) {}

void ForgetStamp(const std::string&) {}

void Settle(SQLite::Database&, const std::string&, const CommitStamp&) {}

}  // namespace history::detail
