// Makes a history for the whole-process timings of systemcal-history and the inspector: RECORDS
// runs as history_bench records them, a new table every EVERY runs (10: one table per ten runs,
// as repeated runs of one calibration share theirs; 1: a table per run, as a real station
// keeps them), every third run replacing the previous table. Filled on a memory file system
// (its commits need not wait for a disk) and then copied to PATH, which must not exist.
// With --schema 2, written as version 2 of the program wrote its histories, to time the first
// recording after the migration. With --record, Finish's share alone, as a whole process: one
// run recorded into the history at PATH, with a table and a replaced file new to it.
//
//   build/bench/history_make [--schema 2] PATH RECORDS [EVERY]
//   build/bench/history_make --record PATH
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "history/content_codec.h"
#include "history/history.h"
#include "history/record_run.h"
#include "history/sha256.h"

#include "history_runs.h"

namespace {

namespace fs = std::filesystem;

void FillNewest(const std::string& path, int records, int every) {
  history::Recorder h = history::OpenForRecording(path);
  std::string previous = bench::Table(0, 1);
  for (int k = 0; k < records; ++k) {
    history::Record r = bench::Run(k);
    const std::string table = k % every == 0 ? bench::Table(k * 0.01, 0.9961) : previous;
    if (k % 3 == 0)
      r.replaced = history::Replaced{h.Keep(previous), static_cast<std::int64_t>(previous.size())};
    h.Add(r, table);
    previous = table;
  }
}

// Version 2's tables, as that version made them.
constexpr char kSecondVersion[] = R"sql(
  CREATE TABLE contents (sha256 TEXT PRIMARY KEY NOT NULL CHECK (length(sha256) = 64),
                         bytes INTEGER NOT NULL CHECK (bytes >= 0), data BLOB NOT NULL);
  CREATE TABLE runs (id INTEGER PRIMARY KEY, time TEXT NOT NULL, version TEXT NOT NULL,
    board_index INTEGER NOT NULL, product_id INTEGER NOT NULL, board_name TEXT NOT NULL,
    range_index INTEGER NOT NULL, range_caption TEXT NOT NULL, differential INTEGER NOT NULL,
    offset_expected TEXT NOT NULL, offset_observed TEXT NOT NULL, gain_expected TEXT NOT NULL,
    gain_observed TEXT NOT NULL, cal_offset REAL NOT NULL, cal_gain REAL NOT NULL,
    file TEXT NOT NULL, sha256 TEXT NOT NULL REFERENCES contents (sha256),
    replaced_sha256 TEXT REFERENCES contents (sha256));
  ALTER TABLE contents ADD COLUMN coding INTEGER NOT NULL DEFAULT 0;
  CREATE INDEX runs_by_table ON runs (sha256);
  CREATE INDEX runs_by_file ON runs (file);
  PRAGMA user_version = 2;
)sql";

void FillSecondVersion(const std::string& path, int records, int every) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec(kSecondVersion);
  SQLite::Transaction transaction(db);
  SQLite::Statement content(db, "INSERT OR IGNORE INTO contents VALUES (?, ?, ?, ?)");
  const auto keep = [&](const std::string& bytes) {
    const history::EncodedContent encoded = history::EncodeContent(bytes);
    const std::string sha256 = history::Sha256Hex(bytes);
    content.bind(1, sha256);
    content.bind(2, static_cast<std::int64_t>(bytes.size()));
    content.bind(3, encoded.data.data(), static_cast<int>(encoded.data.size()));
    content.bind(4, static_cast<int>(encoded.coding));
    content.exec();
    content.reset();
    return sha256;
  };
  SQLite::Statement run(db,
                        "INSERT INTO runs VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                        " ?, ?, ?)");
  std::string previous = bench::Table(0, 1);
  std::string previousSha256 = keep(previous);
  for (int k = 0; k < records; ++k) {
    const history::Record r = bench::Run(k);
    std::string sha256 = previousSha256;
    if (k % every == 0) {
      previous = bench::Table(k * 0.01, 0.9961);
      sha256 = keep(previous);
    }
    run.bind(1, r.time);
    run.bind(2, r.version);
    run.bind(3, r.boardIndex);
    run.bind(4, static_cast<std::int64_t>(r.productId));
    run.bind(5, r.boardName);
    run.bind(6, r.rangeIndex);
    run.bind(7, r.rangeCaption);
    run.bind(8, r.differential ? 1 : 0);
    run.bind(9, r.offsetExpected);
    run.bind(10, r.offsetObserved);
    run.bind(11, r.gainExpected);
    run.bind(12, r.gainObserved);
    run.bind(13, r.calOffset);
    run.bind(14, r.calGain);
    run.bind(15, r.file);
    run.bind(16, sha256);
    if (k % 3 == 0)
      run.bind(17, previousSha256);
    else
      run.bind(17);
    run.exec();
    run.reset();
    previousSha256 = sha256;
  }
  transaction.commit();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--record") {
    // Tables no run has recorded yet: their offsets from the clock.
    const double k = static_cast<double>(std::chrono::system_clock::now().time_since_epoch() /
                                         std::chrono::microseconds(1) % 100000000);
    history::Record r = bench::Run(7);
    history::RecordRun(args[1], r, bench::Table(1000 + k * 1e-6, 0.9961),
                       history::ReplacedFile{bench::Table(-1000 - k * 1e-6, 1.002)});
    return 0;
  }
  int schema = history::kSchemaVersion;
  if (args.size() >= 2 && args[0] == "--schema") {
    schema = std::stoi(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 2 || args.size() > 3 || (schema != 2 && schema != history::kSchemaVersion)) {
    std::fprintf(stderr, "usage: history_make [--schema 2] PATH RECORDS [EVERY]\n");
    return 2;
  }
  const fs::path target = args[0];
  const int records = std::stoi(args[1]);
  const int every = args.size() == 3 ? std::stoi(args[2]) : 10;
  if (fs::exists(target)) {
    std::fprintf(stderr, "history_make: %s exists\n", target.c_str());
    return 1;
  }
  const bench::Scratch scratch(bench::MemoryFolder());
  const std::string made = scratch.File("history.sqlite3");
  if (schema == 2)
    FillSecondVersion(made, records, every);
  else
    FillNewest(made, records, every);
  fs::copy_file(made, target);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  return 0;
}
