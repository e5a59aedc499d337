#pragma once
// A damaged history of ours is moved aside, never repaired or deleted: the user may get its
// records back with `sqlite3 FILE .recover`. Only Finish does this; it then starts a new
// history under the name.

#include <ctime>
#include <optional>
#include <string>

#include "history/errors.h"

namespace history {

// "NAME.damaged-20261217T103000Z" beside `path`, for the moment `when` (UTC).
std::string SetAsideName(const std::string& path, std::time_t when);

// Moves the history at `path`, which must still be the file `damaged` that was found damaged,
// to SetAsideName(path, when), byte for byte, with the companion files SQLite keeps beside it
// (NAME-journal, NAME-wal, NAME-shm), which go first, so that a journal is never left to be
// rolled back into the new history. A name already taken gets a ".2", ".3", ... after it;
// nothing is ever replaced. Two processes that found the same damage move it once: the one
// that comes second finds the name leading to another file, perhaps the new history the first
// made, and moves nothing. Returns the new name, none when the name no longer leads to
// `damaged`. Raises HistoryError when the move fails.
std::optional<std::string> SetAside(const std::string& path, const FileIdentity& damaged,
                                    std::time_t when);

}  // namespace history
