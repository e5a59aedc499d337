#pragma once
// The history's schema: the tables each version has, one migration per version, and the check
// that a database holds our tables and nothing else before anything reads or writes it. The
// statements themselves are in sql.h.

#include <SQLiteCpp/Database.h>

#include <cstdint>

namespace history::detail {

// PRAGMA user_version and PRAGMA application_id, inside the caller's transaction.
int SchemaVersion(SQLite::Database& db);
std::int32_t ApplicationId(SQLite::Database& db);

// Raises NotOursError unless the database holds exactly the tables, columns and indexes of our
// schema at `version` (none at all for version 0), SQLite's own sqlite_* tables aside. A view
// or a trigger under one of our names, a column missing or added, another program's table:
// each is refused before a statement of ours could read it.
void CheckStructure(SQLite::Database& db, const std::string& path, int version);

// From `version` (0 for a new, empty file) up to kSchemaVersion, and our application id set,
// inside the caller's transaction.
void Migrate(SQLite::Database& db, int version);

}  // namespace history::detail
