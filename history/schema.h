#pragma once
// The history's schema, one migration per version, and the SQL that reads and writes it: the
// only SQL of the history, every value bound.

#include <SQLiteCpp/Database.h>

namespace history::detail {

// PRAGMA user_version inside the caller's transaction.
int SchemaVersion(SQLite::Database& db);

// From `version` (0 for a new, empty file) up to kSchemaVersion, inside the caller's
// transaction.
void Migrate(SQLite::Database& db, int version);

}  // namespace history::detail
