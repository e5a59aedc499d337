// verify: every page checked, the records' and the notes' chains followed from their start,
// every kept content decoded and checked against its digest, and our triggers looked for;
// nothing is changed. The digests, which are nearly all of its time, are worked out in batches
// on two threads; what they find is judged in order on the calling thread, so that the
// problems come in the order of the records.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <thread>

#include "history/chain.h"
#include "history/contents.h"
#include "history/errors.h"
#include "history/history.h"
#include "history/record_rows.h"
#include "history/sql.h"
#include "history/station_settings.h"
#include "history/write_transaction.h"

namespace history {
namespace {

namespace sql = detail::sql;

constexpr std::size_t kRecordBatch = 2048;
constexpr std::size_t kContentBatch = 256;
constexpr std::int64_t kProgressEvery = 1024;

// Runs `work(k)` for every k below `count`, on this thread and, where there is a second core,
// on another, each taking every other k.
template <typename Work>
void OnTwoCores(std::size_t count, const Work& work) {
  static const bool two = std::thread::hardware_concurrency() >= 2;
  if (!two || count < 2) {
    for (std::size_t k = 0; k < count; ++k) work(k);
    return;
  }
  std::thread other([&] {
    for (std::size_t k = 1; k < count; k += 2) work(k);
  });
  for (std::size_t k = 0; k < count; k += 2) work(k);
  other.join();
}

class Counter {
 public:
  Counter(const ProgressReport& report, std::int64_t total) : report_(report), total_(total) {
    if (report_) report_({0, total_});
  }
  void Add(std::int64_t steps) {
    const std::int64_t before = done_;
    done_ += steps;
    if (report_ && (done_ / kProgressEvery != before / kProgressEvery || done_ == total_))
      report_({done_, total_});
  }

 private:
  const ProgressReport& report_;
  std::int64_t total_;
  std::int64_t done_ = 0;
};

struct CheckedRecord {
  Record record;
  bool digestMatches = false;
  bool linkMatches = false;  ///< with the chain of the record read before it
};

void CheckRecords(SQLite::Database& db, int version, std::int64_t firstId, Verification& v,
                  Counter& progress) {
  SQLite::Statement runs(db, sql::Runs(version));
  std::string previous = kChainStart;
  // A history that replaced a damaged one goes on after its ids.
  std::int64_t previousId = firstId;
  std::vector<CheckedRecord> batch;
  for (bool more = true; more;) {
    batch.clear();
    while (batch.size() < kRecordBatch && (more = runs.executeStep()))
      batch.push_back({detail::ReadRecord(runs)});
    OnTwoCores(batch.size(), [&](std::size_t k) {
      const Record& r = batch[k].record;
      const std::string& before = k == 0 ? previous : batch[k - 1].record.chain;
      batch[k].digestMatches = Digest(r) == r.digest;
      batch[k].linkMatches = Link(before, r.digest) == r.chain;
    });
    for (const CheckedRecord& checked : batch) {
      const Record& r = checked.record;
      const std::string record = "record " + std::to_string(r.id);
      ++v.records;
      if (!checked.digestMatches)
        v.problems.push_back(record + ": its fields are not those it was recorded with");
      else if (r.id != previousId + 1)
        v.problems.push_back(record + ": the record before it, " + std::to_string(r.id - 1) +
                             ", was removed");
      else if (!checked.linkMatches)
        v.problems.push_back(record + ": it does not follow " +
                             (previous == kChainStart ? std::string("the start of the chain")
                                                      : "record " + std::to_string(previousId)) +
                             " in the chain: a record was inserted or changed before it");
      previous = r.chain;
      previousId = r.id;
    }
    progress.Add(static_cast<std::int64_t>(batch.size()));
  }
}

void CheckNotes(SQLite::Database& db, Verification& v, Counter& progress) {
  SQLite::Statement notes(db, sql::kNotes);
  std::string previous = kChainStart;
  while (notes.executeStep()) {
    const NoteOn row = detail::ReadNote(notes);
    const Note& n = row.note;
    ++v.notes;
    const std::string note = "note " + std::to_string(n.id);
    if (Digest(n, row.runId) != n.digest)
      v.problems.push_back(note + ": its fields are not those it was recorded with");
    else if (Link(previous, n.digest) != n.chain)
      v.problems.push_back(note +
                           ": it does not follow the note before it; a note was removed, "
                           "inserted or changed before it");
    previous = n.chain;
    progress.Add(1);
  }
}

struct CheckedContent {
  KeptContent kept;
  bool whole = false;
};

void CheckContents(SQLite::Database& db, int version, const std::string& path, Verification& v,
                   Counter& progress) {
  SQLite::Statement contents(db, sql::KeptContents(version));
  std::vector<CheckedContent> batch;
  for (bool more = true; more;) {
    batch.clear();
    while (batch.size() < kContentBatch && (more = contents.executeStep())) {
      const SQLite::Column data = contents.getColumn(3);
      batch.push_back(
          {KeptContent{contents.getColumn(0).getString(), contents.getColumn(1).getInt64(),
                       static_cast<Coding>(contents.getColumn(2).getInt()),
                       std::string(static_cast<const char*>(data.getBlob()),
                                   static_cast<std::size_t>(data.getBytes()))}});
    }
    OnTwoCores(batch.size(), [&](std::size_t k) {
      try {
        detail::Decoded(batch[k].kept, path);
        batch[k].whole = true;
      } catch (const DamagedError&) {
      }
    });
    for (const CheckedContent& checked : batch) {
      ++v.contents;
      if (!checked.whole)
        v.problems.push_back("content " + checked.kept.sha256 +
                             ": its bytes do not match its SHA-256");
    }
    progress.Add(static_cast<std::int64_t>(batch.size()));
  }
}

}  // namespace

Verification Reader::Verify(const ProgressReport& report) const {
  Verification v;
  v.chained = version_ >= 3;
  if (!db_) return v;
  try {
    // Every page, whatever the stamp said when it was opened.
    detail::CheckWhole(*db_, path_);
    std::int64_t total = db_->execAndGet(sql::kCountContents).getInt64();
    if (v.chained)
      total += db_->execAndGet(sql::kCountRuns).getInt64() +
               db_->execAndGet(sql::kCountNotes).getInt64();
    Counter progress(report, total);
    if (v.chained) {
      CheckRecords(*db_, version_, detail::ReadStation(*db_).runsAfter, v, progress);
      CheckNotes(*db_, v, progress);
    }
    CheckContents(*db_, version_, path_, v, progress);
    // Last: a trigger dropped is no edit itself, but lets one be made.
    for (const char* trigger : {"runs_never_change", "runs_never_go", "contents_never_change",
                                "contents_never_go", "notes_never_change", "notes_never_go"}) {
      if (!v.chained) break;
      SQLite::Statement there(*db_, sql::kTriggerExists);
      there.bind(1, trigger);
      if (!there.executeStep())
        v.problems.push_back(std::string("the trigger ") + trigger +
                             " that keeps records from being changed was dropped");
    }
    return v;
  } catch (const std::exception& e) {
    Fail(e);
  }
}

}  // namespace history
