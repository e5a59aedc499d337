#include "history/schema.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "history/chain.h"
#include "history/errors.h"
#include "history/format.h"
#include "history/record_rows.h"
#include "history/sql.h"
#include "history/station.h"

namespace history::detail {
namespace {

// Each version's script is in sql.cpp. Version 1 kept every content deflated as it is. Version 2
// codes tables as neighbour differences (content_codec.h), marking each content with its coding,
// and indexes the runs by table and by file for `which` and `list --file`. Version 3 makes each run
// a lab's record: who and where, the reference standard, the raw counts of the points, as found and
// as left, the due date, the replaced file's mode, notes, the station's settings, and the chain of
// digests (chain.h); triggers refuse to change or delete a record, a kept content or a note.
// Version 4 keeps what the lab database acknowledged (lab/), run by run and note by note, in
// tables of their own that are only ever added to: the records themselves never change, and
// the marks are no part of the chain.

// The records made before version 3, each given the station's id and chained in the order of
// their ids, before the triggers forbid any change.
void ChainExisting(SQLite::Database& db, const std::string& stationId) {
  std::vector<Record> records;
  {
    SQLite::Statement query(db, sql::Runs(2));
    while (query.executeStep()) records.push_back(ReadRecord(query));
  }
  SQLite::Statement update(db, sql::kChainRun);
  std::string previous = kChainStart;
  for (Record& r : records) {
    r.stationId = stationId;
    const std::string digest = Digest(r);
    r.chain = Link(previous, digest);
    BindText(update, 1, r.stationId);
    BindText(update, 2, digest);
    BindText(update, 3, r.chain);
    update.bind(4, r.id);
    update.exec();
    update.reset();
    previous = r.chain;
  }
}

void MigrateToVersion(SQLite::Database& db, int version) {
  switch (version) {
    case 1:
      db.exec(sql::kVersion1);
      break;
    case 2:
      db.exec(sql::kVersion2);
      break;
    case 3: {
      db.exec(sql::kVersion3Tables);
      const std::string stationId = NewStationId();
      SQLite::Statement id(db, sql::kInsertStationId);
      BindText(id, 1, stationId);
      id.exec();
      ChainExisting(db, stationId);
      db.exec(sql::kVersion3Triggers);
      break;
    }
    case 4:
      db.exec(sql::kVersion4Tables);
      db.exec(sql::kVersion4Triggers);
      break;
  }
}

// What each version holds: its tables with their columns in order, and its indexes.
struct Shape {
  std::map<std::string, std::vector<std::string>> tables;
  std::vector<std::string> indexes;
  std::vector<std::string> triggers;  ///< ours, which may have been dropped
};

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

const std::vector<std::string> kRunColumns = {"id",
                                              "time",
                                              "version",
                                              "board_index",
                                              "product_id",
                                              "board_name",
                                              "range_index",
                                              "range_caption",
                                              "differential",
                                              "offset_expected",
                                              "offset_observed",
                                              "gain_expected",
                                              "gain_observed",
                                              "cal_offset",
                                              "cal_gain",
                                              "file",
                                              "sha256",
                                              "replaced_sha256"};

Shape ShapeOf(int version) {
  Shape shape;
  if (version < 1) return shape;
  shape.tables["runs"] = kRunColumns;
  shape.tables["contents"] = {"sha256", "bytes", "data"};
  if (version < 2) return shape;
  shape.tables["contents"].push_back("coding");
  shape.indexes = {"runs_by_file", "runs_by_table"};
  if (version < 3) return shape;
  for (const char* column :
       {"station_id", "station_name", "operator_login", "operator_name", "reference",
        "board_name_cut", "offset_count", "offset_as_found", "offset_as_left", "gain_count",
        "gain_as_found", "gain_as_left", "replaced_mode", "as_found_sha256", "as_found_source",
        "due", "digest", "chain"})
    shape.tables["runs"].push_back(column);
  shape.tables["notes"] = {"id", "run_id", "time", "operator_login", "text", "digest", "chain"};
  shape.tables["station"] = {"name", "value"};
  shape.indexes.insert(shape.indexes.end(), {"notes_by_run", "runs_by_board"});
  shape.triggers = {"contents_never_change", "contents_never_go", "notes_never_change",
                    "notes_never_go",        "runs_never_change", "runs_never_go"};
  if (version < 4) return shape;
  shape.tables["lab_sent_runs"] = {"run_id", "time"};
  shape.tables["lab_sent_notes"] = {"note_id", "time"};
  shape.triggers.insert(shape.triggers.end(),
                        {"lab_sent_notes_never_change", "lab_sent_notes_never_go",
                         "lab_sent_runs_never_change", "lab_sent_runs_never_go"});
  return shape;
}

[[noreturn]] void NotOurs(const std::string& path, const std::string& why) {
  throw NotOursError("History " + path + ": not a calibration history: " + why);
}

std::vector<std::string> Columns(SQLite::Database& db, const std::string& table) {
  // The name is one of ours, checked against the schema's own list before it gets here.
  SQLite::Statement info(db, sql::kTableColumns);
  info.bind(1, table);
  std::vector<std::string> columns;
  while (info.executeStep()) columns.push_back(info.getColumn(0).getString());
  return columns;
}

}  // namespace

int SchemaVersion(SQLite::Database& db) {
  return db.execAndGet(sql::kUserVersion).getInt();
}

std::int32_t ApplicationId(SQLite::Database& db) {
  return db.execAndGet(sql::kApplicationId).getInt();
}

void CheckStructure(SQLite::Database& db, const std::string& path, int version) {
  const Shape shape = ShapeOf(version);
  std::vector<std::string> foreign;
  std::vector<std::string> indexes;
  std::map<std::string, bool> tablesSeen;
  SQLite::Statement objects(db, sql::kSchemaObjects);
  while (objects.executeStep()) {
    const std::string type = objects.getColumn(0).getString();
    const std::string name = objects.getColumn(1).getString();
    if (type == "table" && shape.tables.count(name) != 0) {
      tablesSeen[name] = true;
    } else if (type == "index" && Has(shape.indexes, name)) {
      indexes.push_back(name);
    } else if (type == "trigger" && Has(shape.triggers, name)) {
      // Ours; one dropped is no reason to refuse the history, and verify says so.
    } else if (shape.tables.count(name) != 0) {
      NotOurs(path, name + " is a " + type + ", not our table");
    } else {
      foreign.push_back(type == "table" ? name : type + " " + name);
    }
  }
  if (!foreign.empty()) {
    std::string names;
    for (const std::string& name : foreign) names += (names.empty() ? "" : ", ") + name;
    NotOurs(path, "it holds tables of another program (" + names + ")");
  }
  for (const auto& [table, columns] : shape.tables) {
    if (!tablesSeen[table]) NotOurs(path, "it has no table " + table);
    if (Columns(db, table) != columns) NotOurs(path, "its table " + table + " is not ours");
  }
  if (indexes.size() != shape.indexes.size()) NotOurs(path, "its indexes are not ours");
}

void Migrate(SQLite::Database& db, int version) {
  for (int v = version + 1; v <= kSchemaVersion; ++v) MigrateToVersion(db, v);
  if (version < kSchemaVersion) db.exec(sql::SetUserVersion(kSchemaVersion));
  if (ApplicationId(db) != kApplicationId) db.exec(sql::SetApplicationId(kApplicationId));
  // Put back a trigger that was dropped: what was changed meanwhile stays for verify to find.
  db.exec(sql::kVersion3Triggers);
  db.exec(sql::kVersion4Triggers);
}

}  // namespace history::detail
