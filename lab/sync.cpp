#include "lab/sync.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "history/chain.h"
#include "history/station.h"
#include "lab/lab_rows.h"
#include "lab/lab_schema.h"
#include "lab/lab_version.h"
#include "lab/session.h"

namespace lab {
namespace {

using namespace detail;

bool IsDigest(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A PostgreSQL array value of whole numbers or of digests (hexadecimal digits alone), bound as
// one value.
template <typename Items>
std::string ArrayValue(const Items& items) {
  std::string value = "{";
  for (const auto& item : items) {
    if (value.size() > 1) value += ',';
    if constexpr (std::is_integral_v<std::decay_t<decltype(item)>>)
      value += std::to_string(item);
    else
      value += item;
  }
  return value + "}";
}

std::string Short(const std::string& digest) {
  return digest.substr(0, 12) + "...";
}

class Sender {
 public:
  Sender(Session& session, history::Recorder& local, const SyncOptions& options,
         SyncOutcome& outcome)
      : session_(session), local_(local), options_(options), outcome_(outcome) {}

  // One lab transaction: the contents the lab lacks, the records, their notes; then the marks.
  void SendRuns(std::vector<history::Record> batch) {
    std::vector<const history::Record*> runs;
    for (const history::Record& r : batch) {
      if (history::Digest(r) != r.digest) {
        Problem("record " + std::to_string(r.id) +
                ": its fields are not those it was recorded with (changed behind the "
                "history's back? systemcal-history verify says more): not sent");
        continue;
      }
      if (r.stationId.empty()) {
        Problem("record " + std::to_string(r.id) + ": it names no station: not sent");
        continue;
      }
      runs.push_back(&r);
    }
    if (runs.empty()) return;
    for (const history::Record* r : runs) KnowStation(r->stationId);
    const std::vector<history::KeptContent> missing = MissingContents(runs);

    Transaction transaction(session_);
    for (const history::KeptContent& c : missing)
      session_.Exec(sql::kInsertContent, Params()
                                             .Text(c.sha256)
                                             .Integer(c.bytes)
                                             .Integer(static_cast<int>(c.coding))
                                             .Bytes(c.data));
    for (const history::Record* r : runs) session_.Exec(sql::kInsertRun, RunParams(*r));
    std::vector<std::int64_t> sentRuns, sentNotes;
    std::vector<NoteToSend> notes;
    for (const auto& [station, ids] : ByStation(runs)) {
      const std::map<std::int64_t, std::string> held = Held(sql::kRunDigests, station, ids);
      for (const history::Record* r : runs) {
        if (r->stationId != station) continue;
        if (!Matches("record", *r, held, r->digest, r->time)) continue;
        sentRuns.push_back(r->id);
        for (const history::Note& n : r->notes) notes.push_back({station, r->id, &n});
      }
    }
    SendNotesIn(notes, sentNotes);
    transaction.Commit();
    Mark(sentRuns, sentNotes);
    outcome_.contents += static_cast<std::int64_t>(missing.size());
  }

  // Notes added to records that the lab has already.
  void SendNotes(const std::vector<history::NoteOn>& batch) {
    std::vector<NoteToSend> notes;
    for (const history::NoteOn& n : batch)
      notes.push_back({StationIdOfRun(n.runId), n.runId, &n.note});
    std::vector<std::int64_t> sentNotes;
    Transaction transaction(session_);
    SendNotesIn(notes, sentNotes);
    transaction.Commit();
    Mark({}, sentNotes);
  }

 private:
  struct NoteToSend {
    std::string station;
    std::int64_t runId;
    const history::Note* note;
  };

  void Problem(std::string text) { outcome_.problems.push_back(std::move(text)); }

  // The lab names a station when it first meets it; in a transaction of its own, before any
  // record needs it.
  void KnowStation(const std::string& id) {
    if (!known_.insert(id).second) return;
    session_.Exec(
        sql::kInsertStation,
        Params().Text(id).Text(options_.stationName).Text(history::UtcTime(std::time(nullptr))));
  }

  std::map<std::string, std::vector<std::int64_t>> ByStation(
      const std::vector<const history::Record*>& runs) {
    std::map<std::string, std::vector<std::int64_t>> ids;
    for (const history::Record* r : runs) ids[r->stationId].push_back(r->id);
    return ids;
  }

  // The contents the records name that the lab lacks, as the history keeps them, in the order
  // of their digests.
  std::vector<history::KeptContent> MissingContents(
      const std::vector<const history::Record*>& runs) {
    std::set<std::string> named;
    for (const history::Record* r : runs) {
      named.insert(r->sha256);
      if (r->replaced) named.insert(r->replaced->sha256);
      if (r->asFound) named.insert(r->asFound->sha256);
    }
    for (const std::string& sha256 : named)
      if (!IsDigest(sha256))
        throw LabError("the history names a content \"" + sha256 + "\" that is no SHA-256");
    const Result present = session_.Exec(sql::kContentsPresent, Params().Text(ArrayValue(named)));
    for (int k = 0; k < present.Rows(); ++k) named.erase(std::string(present.Text(k, 0)));
    std::vector<history::KeptContent> missing;
    for (const std::string& sha256 : named) {
      std::optional<history::KeptContent> kept = local_.Kept(sha256);
      if (!kept)
        throw history::HistoryError("History " + local_.Path() + ": the content " + sha256 +
                                    " that a record names is not kept");
      missing.push_back(std::move(*kept));
    }
    return missing;
  }

  // The digests and times the lab holds under these local ids of `station`.
  std::map<std::int64_t, std::string> Held(const char* query, const std::string& station,
                                           const std::vector<std::int64_t>& ids) {
    const Result held = session_.Exec(query, Params().Text(station).Text(ArrayValue(ids)));
    std::map<std::int64_t, std::string> digests;
    for (int k = 0; k < held.Rows(); ++k)
      digests[held.Integer(k, 0)] =
          std::string(held.Text(k, 1)) + " " + std::string(held.Text(k, 2));
    return digests;
  }

  // Whether the lab holds exactly this one under its key; else the problem, naming both.
  template <typename Item>
  bool Matches(const char* what, const Item& item, const std::map<std::int64_t, std::string>& held,
               const std::string& digest, const std::string& time) {
    const auto found = held.find(item.id);
    if (found == held.end()) {
      Problem(std::string(what) + " " + std::to_string(item.id) +
              ": the lab did not keep it, for no reason it gave: it waits for the next sync");
      return false;
    }
    const std::string heldDigest = found->second.substr(0, found->second.find(' '));
    if (heldDigest == digest) return true;
    const std::string heldTime = found->second.substr(found->second.find(' ') + 1);
    Problem("the lab holds another " + std::string(what) + " under this station and id " +
            std::to_string(item.id) + " (recorded " + heldTime + ", digest " + Short(heldDigest) +
            ") than this history's " + what + " " + std::to_string(item.id) + " (recorded " + time +
            ", digest " + Short(digest) +
            "): was this history copied from another station's? It is not sent");
    return false;
  }

  void SendNotesIn(const std::vector<NoteToSend>& notes, std::vector<std::int64_t>& sent) {
    std::vector<NoteToSend> whole;
    for (const NoteToSend& n : notes) {
      if (history::Digest(*n.note, n.runId) != n.note->digest) {
        Problem("note " + std::to_string(n.note->id) +
                ": its fields are not those it was recorded with (changed behind the "
                "history's back? systemcal-history verify says more): not sent");
        continue;
      }
      whole.push_back(n);
    }
    std::sort(whole.begin(), whole.end(),
              [](const NoteToSend& a, const NoteToSend& b) { return a.note->id < b.note->id; });
    std::map<std::string, std::vector<std::int64_t>> ids;
    for (const NoteToSend& n : whole) {
      session_.Exec(sql::kInsertNote, NoteParams(n.station, n.runId, *n.note));
      ids[n.station].push_back(n.note->id);
    }
    for (const auto& [station, noteIds] : ids) {
      const std::map<std::int64_t, std::string> held = Held(sql::kNoteDigests, station, noteIds);
      for (const NoteToSend& n : whole)
        if (n.station == station && Matches("note", *n.note, held, n.note->digest, n.note->time))
          sent.push_back(n.note->id);
    }
  }

  std::string StationIdOfRun(std::int64_t runId) {
    auto found = stationOfRun_.find(runId);
    if (found != stationOfRun_.end()) return found->second;
    const std::optional<history::Record> run = local_.Find(runId);
    if (!run)
      throw history::HistoryError("History " + local_.Path() + ": no record " +
                                  std::to_string(runId) + " for a note on it");
    return stationOfRun_[runId] = run->stationId;
  }

  void Mark(const std::vector<std::int64_t>& runs, const std::vector<std::int64_t>& notes) {
    if (runs.empty() && notes.empty()) return;
    local_.MarkSentToLab(runs, notes, history::UtcTime(std::time(nullptr)));
    outcome_.runs += static_cast<std::int64_t>(runs.size());
    outcome_.notes += static_cast<std::int64_t>(notes.size());
  }

  Session& session_;
  history::Recorder& local_;
  const SyncOptions& options_;
  SyncOutcome& outcome_;
  std::set<std::string> known_;
  std::map<std::int64_t, std::string> stationOfRun_;
};

}  // namespace

SyncOutcome Sync(const std::string& connection, history::Recorder& local,
                 const SyncOptions& options) {
  SyncOptions given = options;
  if (given.stationName.empty()) given.stationName = history::HostName();
  if (given.batch == 0) given.batch = 1;
  Session session(connection);
  CheckVersion(session);
  SyncOutcome outcome;
  Sender sender(session, local, given, outcome);
  try {
    for (std::int64_t after = 0;;) {
      std::vector<history::Record> batch = local.RunsNotSentToLab(after, given.batch);
      if (batch.empty()) break;
      after = batch.back().id;
      sender.SendRuns(std::move(batch));
    }
    for (std::int64_t after = 0;;) {
      const std::vector<history::NoteOn> batch = local.NotesNotSentToLab(after, given.batch);
      if (batch.empty()) break;
      after = batch.back().note.id;
      sender.SendNotes(batch);
    }
  } catch (const StatementError& e) {
    if (e.State() == kInsufficientPrivilege)
      throw LabError(std::string(e.what()) + ": grant the station's login systemcal_station");
    throw;
  }
  return outcome;
}

}  // namespace lab
