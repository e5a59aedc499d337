#pragma once
// A record and a note as their tables hold them: the one reader of each row that the queries of
// sql.h give, and the one writer of each.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>
#include <string_view>
#include <vector>

#include "history/record.h"

namespace history::detail {

// A row of sql::Runs, ListRuns, FindRun and the other record queries.
Record ReadRecord(SQLite::Statement& row);
// A row of sql::kNotes, kNotesOfRun and kNotesNotSentToLab: the record it is on, and the note.
NoteOn ReadNote(SQLite::Statement& row);

// Every row of `query`, one of the record queries, each with its notes (none before schema
// version 3).
std::vector<Record> ReadRecords(SQLite::Database& db, int version, SQLite::Statement& query);

// Inserts `r` as it stands, its id, digest and chain included (schema version 3).
void InsertRecord(SQLite::Database& db, const Record& r, const std::string& digest);
void InsertNote(SQLite::Database& db, const NoteOn& note);

// As text, whatever bytes it holds: a path need not be UTF-8. (The pointer-and-size overload
// would bind a blob, which never equals a text.)
void BindText(SQLite::Statement& statement, int index, std::string_view text);

}  // namespace history::detail
