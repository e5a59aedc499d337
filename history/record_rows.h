#pragma once
// A record as the runs table holds it: the query that reads records at each schema version (the
// columns a version lacks read as unknown) and the statement that writes one. With schema.cpp,
// which makes the tables, and history.cpp, which asks its questions, the only SQL of the
// history; every value is bound.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>
#include <string_view>

#include "history/record.h"

namespace history::detail {

// "SELECT <every column of a record> FROM runs r LEFT JOIN contents c ...", to which the caller
// adds its WHERE and ORDER BY; ReadRecord reads a row of it.
std::string RecordQuery(int version);
Record ReadRecord(SQLite::Statement& row);

// Inserts `r` as it stands, its id, digest and chain included (schema version 3).
void InsertRecord(SQLite::Database& db, const Record& r, const std::string& digest);

// As text, whatever bytes it holds: a path need not be UTF-8. (The pointer-and-size overload
// would bind a blob, which never equals a text.)
void BindText(SQLite::Statement& statement, int index, std::string_view text);

}  // namespace history::detail
