/*
 * Converts records and notes between their SQLite rows and the Record and NoteOn types. The
 * readers take each field by column position, so they depend on the select lists of the queries
 * that feed them. ReadRecords steps a record query, then attaches notes with a second query. The
 * writers bind every field by parameter number and run one insert each. Maybe and BindMaybe map an
 * empty optional to SQL NULL and back.
 */
#include "history/record_rows.h"

#include <map>

#include "history/sql.h"

namespace history::detail {
namespace {

// Integers are read as 64 bits and narrowed to Value, so one template serves the uint16 counts and
// the uint32 mode; any type that is neither floating nor integral is read as text.
template <typename Value>
std::optional<Value> Maybe(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  if constexpr (std::is_floating_point_v<Value>)
    return column.getDouble();
  else if constexpr (std::is_integral_v<Value>)
    return static_cast<Value>(column.getInt64());
  else
    return column.getString();
}

// An empty optional binds NULL, which Maybe reads back as nullopt; integers are bound as 64 bits,
// the width Maybe reads them with.
template <typename Value>
void BindMaybe(SQLite::Statement& statement, int index, const std::optional<Value>& value) {
  if (!value)
    statement.bind(index);
  else if constexpr (std::is_floating_point_v<Value>)
    statement.bind(index, *value);
  else if constexpr (std::is_integral_v<Value>)
    statement.bind(index, static_cast<std::int64_t>(*value));
  else
    BindText(statement, index, *value);
}

}  // namespace

void BindText(SQLite::Statement& statement, int index, std::string_view text) {
  statement.bind(index, std::string(text));
}

// Positions follow the record queries' select list, not InsertRecord's parameters: the chain is
// read from 35 and the digest from 36, while the insert binds the digest at 35 and the chain at
// 36.
Record ReadRecord(SQLite::Statement& row) {
  Record r;
  r.id = row.getColumn(0).getInt64();
  r.time = row.getColumn(1).getString();
  r.version = row.getColumn(2).getString();
  r.boardIndex = row.getColumn(3).getInt();
  r.productId = static_cast<std::uint32_t>(row.getColumn(4).getInt64());
  r.boardName = row.getColumn(5).getString();
  r.rangeIndex = row.getColumn(6).getInt();
  r.rangeCaption = row.getColumn(7).getString();
  r.differential = row.getColumn(8).getInt() != 0;
  r.offsetExpected = row.getColumn(9).getString();
  r.offsetObserved = row.getColumn(10).getString();
  r.gainExpected = row.getColumn(11).getString();
  r.gainObserved = row.getColumn(12).getString();
  r.calOffset = row.getColumn(13).getDouble();
  r.calGain = row.getColumn(14).getDouble();
  r.file = row.getColumn(15).getString();
  r.sha256 = row.getColumn(16).getString();
  // A replaced file exists only when column 17 is non-NULL; its mode, at 31, may still be NULL on
  // its own.
  if (!row.getColumn(17).isNull())
    r.replaced = Replaced{row.getColumn(17).getString(), row.getColumn(18).getInt64(),
                          Maybe<std::uint32_t>(row.getColumn(31))};
  r.stationId = row.getColumn(19).getString();
  r.stationName = row.getColumn(20).getString();
  r.operatorLogin = row.getColumn(21).getString();
  r.operatorName = row.getColumn(22).getString();
  r.reference = row.getColumn(23).getString();
  r.boardNameCut = row.getColumn(24).getInt() != 0;
  r.offsetCount = Maybe<std::uint16_t>(row.getColumn(25));
  r.offsetAsFound = Maybe<double>(row.getColumn(26));
  r.offsetAsLeft = Maybe<double>(row.getColumn(27));
  r.gainCount = Maybe<std::uint16_t>(row.getColumn(28));
  r.gainAsFound = Maybe<double>(row.getColumn(29));
  r.gainAsLeft = Maybe<double>(row.getColumn(30));
  // The as-found table likewise exists only when its SHA-256 column is set.
  if (!row.getColumn(32).isNull())
    r.asFound = AsFoundTable{row.getColumn(32).getString(), row.getColumn(33).getString()};
  r.due = Maybe<std::string>(row.getColumn(34));
  r.chain = row.getColumn(35).getString();
  r.digest = row.getColumn(36).getString();
  return r;
}

NoteOn ReadNote(SQLite::Statement& row) {
  return NoteOn{row.getColumn(0).getInt64(),
                Note{row.getColumn(1).getInt64(), row.getColumn(2).getString(),
                     row.getColumn(3).getString(), row.getColumn(4).getString(),
                     row.getColumn(5).getString(), row.getColumn(6).getString()}};
}

std::vector<Record> ReadRecords(SQLite::Database& db, int version, SQLite::Statement& query) {
  std::vector<Record> records;
  while (query.executeStep()) records.push_back(ReadRecord(query));
  // ShapeOf adds the notes table only with version 3, so older histories return records without
  // notes.
  if (version < 3 || records.empty()) return records;
  // Their notes, oldest first, in one query.
  std::map<std::int64_t, Record*> byId;
  // The map is built after the vector has stopped growing, so its pointers stay valid.
  for (Record& r : records) byId[r.id] = &r;
  // One record fetches only its own notes; otherwise every note is read and kept only if its run
  // is listed. For records 4 and 9 with notes on runs 4, 7 and 9, the note on 7 is dropped.
  const bool one = records.size() == 1;
  SQLite::Statement notes(db, one ? sql::kNotesOfRun : sql::kNotes);
  if (one) notes.bind(1, records[0].id);
  while (notes.executeStep()) {
    NoteOn row = ReadNote(notes);
    const auto found = byId.find(row.runId);
    if (found != byId.end()) found->second->notes.push_back(std::move(row.note));
  }
  return records;
}

// The digest comes from the argument, not r.digest; empty optionals bind NULL.
void InsertRecord(SQLite::Database& db, const Record& r, const std::string& digest) {
  SQLite::Statement insert(db, sql::kInsertRun);
  insert.bind(1, r.id);
  BindText(insert, 2, r.time);
  BindText(insert, 3, r.version);
  insert.bind(4, r.boardIndex);
  insert.bind(5, static_cast<std::int64_t>(r.productId));
  BindText(insert, 6, r.boardName);
  insert.bind(7, r.rangeIndex);
  BindText(insert, 8, r.rangeCaption);
  insert.bind(9, r.differential ? 1 : 0);
  BindText(insert, 10, r.offsetExpected);
  BindText(insert, 11, r.offsetObserved);
  BindText(insert, 12, r.gainExpected);
  BindText(insert, 13, r.gainObserved);
  insert.bind(14, r.calOffset);
  insert.bind(15, r.calGain);
  BindText(insert, 16, r.file);
  BindText(insert, 17, r.sha256);
  BindMaybe(insert, 18, r.replaced ? std::optional(r.replaced->sha256) : std::nullopt);
  BindText(insert, 19, r.stationId);
  BindText(insert, 20, r.stationName);
  BindText(insert, 21, r.operatorLogin);
  BindText(insert, 22, r.operatorName);
  BindText(insert, 23, r.reference);
  insert.bind(24, r.boardNameCut ? 1 : 0);
  BindMaybe(insert, 25, r.offsetCount);
  BindMaybe(insert, 26, r.offsetAsFound);
  BindMaybe(insert, 27, r.offsetAsLeft);
  BindMaybe(insert, 28, r.gainCount);
  BindMaybe(insert, 29, r.gainAsFound);
  BindMaybe(insert, 30, r.gainAsLeft);
  BindMaybe(insert, 31, r.replaced ? r.replaced->mode : std::nullopt);
  BindMaybe(insert, 32, r.asFound ? std::optional(r.asFound->sha256) : std::nullopt);
  BindMaybe(insert, 33, r.asFound ? std::optional(r.asFound->source) : std::nullopt);
  BindMaybe(insert, 34, r.due);
  BindText(insert, 35, digest);
  BindText(insert, 36, r.chain);
  insert.exec();
}

// The note's id is bound first and its record's id second, the reverse of ReadNote's first two
// columns.
void InsertNote(SQLite::Database& db, const NoteOn& n) {
  SQLite::Statement insert(db, sql::kInsertNote);
  insert.bind(1, n.note.id);
  insert.bind(2, n.runId);
  BindText(insert, 3, n.note.time);
  BindText(insert, 4, n.note.operatorLogin);
  BindText(insert, 5, n.note.text);
  BindText(insert, 6, n.note.digest);
  BindText(insert, 7, n.note.chain);
  insert.exec();
}

}  // namespace history::detail
