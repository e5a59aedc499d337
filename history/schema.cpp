#include "history/schema.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "history/history.h"

namespace history::detail {
namespace {

// Version 1 kept every content deflated as it is. Version 2 codes tables as neighbour
// differences (content_codec.h), marking each content with its coding, and indexes the runs
// by table and by file for `which` and `list --file`.
constexpr std::array<const char*, kSchemaVersion> kMigrations = {
    R"sql(
      CREATE TABLE contents (
        sha256 TEXT PRIMARY KEY NOT NULL CHECK (length(sha256) = 64),
        bytes INTEGER NOT NULL CHECK (bytes >= 0),
        data BLOB NOT NULL
      );
      CREATE TABLE runs (
        id INTEGER PRIMARY KEY,
        time TEXT NOT NULL,
        version TEXT NOT NULL,
        board_index INTEGER NOT NULL,
        product_id INTEGER NOT NULL,
        board_name TEXT NOT NULL,
        range_index INTEGER NOT NULL,
        range_caption TEXT NOT NULL,
        differential INTEGER NOT NULL,
        offset_expected TEXT NOT NULL,
        offset_observed TEXT NOT NULL,
        gain_expected TEXT NOT NULL,
        gain_observed TEXT NOT NULL,
        cal_offset REAL NOT NULL,
        cal_gain REAL NOT NULL,
        file TEXT NOT NULL,
        sha256 TEXT NOT NULL REFERENCES contents (sha256),
        replaced_sha256 TEXT REFERENCES contents (sha256)
      );
    )sql",
    R"sql(
      ALTER TABLE contents ADD COLUMN coding INTEGER NOT NULL DEFAULT 0;
      CREATE INDEX runs_by_table ON runs (sha256);
      CREATE INDEX runs_by_file ON runs (file);
    )sql",
};

// What each version holds: its tables with their columns in order, and its indexes.
struct Shape {
  std::map<std::string, std::vector<std::string>> tables;
  std::vector<std::string> indexes;
};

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
  return shape;
}

[[noreturn]] void NotOurs(const std::string& path, const std::string& why) {
  throw NotOursError("History " + path + ": not a calibration history: " + why);
}

std::vector<std::string> Columns(SQLite::Database& db, const std::string& table) {
  // The name is one of ours, checked against the schema's own list before it gets here.
  SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?)");
  info.bind(1, table);
  std::vector<std::string> columns;
  while (info.executeStep()) columns.push_back(info.getColumn(0).getString());
  return columns;
}

}  // namespace

int SchemaVersion(SQLite::Database& db) {
  return db.execAndGet("PRAGMA user_version").getInt();
}

std::int32_t ApplicationId(SQLite::Database& db) {
  return db.execAndGet("PRAGMA application_id").getInt();
}

void CheckStructure(SQLite::Database& db, const std::string& path, int version) {
  const Shape shape = ShapeOf(version);
  std::vector<std::string> foreign;
  std::vector<std::string> indexes;
  std::map<std::string, bool> tablesSeen;
  SQLite::Statement objects(
      db,
      "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
      " ORDER BY name");
  while (objects.executeStep()) {
    const std::string type = objects.getColumn(0).getString();
    const std::string name = objects.getColumn(1).getString();
    if (type == "table" && shape.tables.count(name) != 0) {
      tablesSeen[name] = true;
    } else if (type == "index" &&
               std::find(shape.indexes.begin(), shape.indexes.end(), name) != shape.indexes.end()) {
      indexes.push_back(name);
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
  for (int v = version; v < kSchemaVersion; ++v) db.exec(kMigrations[static_cast<std::size_t>(v)]);
  // A pragma takes no bound value; the numbers are ours.
  if (version < kSchemaVersion) db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  if (ApplicationId(db) != kApplicationId)
    db.exec("PRAGMA application_id = " + std::to_string(kApplicationId));
}

}  // namespace history::detail
