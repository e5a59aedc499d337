#include "history/schema.h"

#include <array>
#include <string>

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

}  // namespace

int SchemaVersion(SQLite::Database& db) {
  return db.execAndGet("PRAGMA user_version").getInt();
}

void Migrate(SQLite::Database& db, int version) {
  for (int v = version; v < kSchemaVersion; ++v) db.exec(kMigrations[static_cast<std::size_t>(v)]);
  // A pragma takes no bound value; the number is ours.
  if (version < kSchemaVersion) db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
}

}  // namespace history::detail
