#include "lab/sync.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "history/chain.h"
#include "history/station.h"
#include "lab/lab_rows.h"
#include "lab/lab_schema.h"
#include "lab/lab_version.h"
#include "lab/session.h"
#include "lab/text_columns.h"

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
  // A row the lab refuses is named with its reason, and the rest of the batch still goes in.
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
      if (!OurStation(r.stationId)) continue;
      runs.push_back(&r);
    }
    if (runs.empty()) return;
    const std::vector<Missing> missing = MissingContents(runs);

    Transaction transaction(session_);
    std::set<std::pair<std::string, std::string>> refusedContents;
    for (const Missing& m : missing) {
      const history::KeptContent& c = m.content;
      const std::string refusal =
          OneRow(sql::kInsertContent, Params()
                                          .Text(m.station)
                                          .Text(c.sha256)
                                          .Integer(c.bytes)
                                          .Integer(static_cast<int>(c.coding))
                                          .Bytes(c.data));
      if (refusal.empty()) continue;
      refusedContents.insert({m.station, c.sha256});
      Problem("the content " + Short(c.sha256) + " was refused by the lab (" + refusal +
              "): its records wait for the next sync");
    }
    std::vector<const history::Record*> kept;
    for (const history::Record* r : runs) {
      if (NamesAny(*r, refusedContents)) continue;
      const std::string refusal = OneRow(sql::kInsertRun, RunParams(*r));
      if (refusal.empty())
        kept.push_back(r);
      else
        Problem("record " + std::to_string(r->id) + " was refused by the lab (" + refusal +
                "): it waits for the next sync");
    }
    std::vector<std::int64_t> sentRuns, sentNotes;
    std::vector<NoteToSend> notes;
    for (const auto& [station, ids] : ByStation(kept)) {
      const std::map<std::int64_t, HeldRow> held = Held(sql::kRunDigests, station, ids);
      for (const history::Record* r : kept) {
        if (r->stationId != station) continue;
        if (!Matches("record", *r, held, r->digest, r->time, r->stationName)) continue;
        sentRuns.push_back(r->id);
        for (const history::Note& n : r->notes) notes.push_back({station, r->id, &n});
      }
    }
    SendNotesIn(notes, sentNotes);
    transaction.Commit();
    Mark(sentRuns, sentNotes);
    outcome_.contents += static_cast<std::int64_t>(missing.size() - refusedContents.size());
  }

  // What the history marks as sent and the lab reached lacks (another lab than the one that
  // acknowledged it, or one restored from an older backup), sent again: one query when the lab
  // has it all, as it mostly does.
  void SendWhatTheLabLacks(const std::string& station, std::size_t batch) {
    const history::LabMarks marks = local_.SentToLab();
    if (station.empty() || (marks.runs.empty() && marks.notes.empty())) return;
    std::vector<std::int64_t> noteIds;
    for (const auto& [note, run] : marks.notes) noteIds.push_back(note);
    const Result holds = session_.Exec(
        sql::kLabHolds,
        Params().Text(station).Text(ArrayValue(marks.runs)).Text(ArrayValue(noteIds)));
    if (holds.Integer(0, 0) == static_cast<std::int64_t>(marks.runs.size()) &&
        holds.Integer(0, 1) == static_cast<std::int64_t>(noteIds.size()))
      return;
    const std::set<std::int64_t> runsHeld = Ids(sql::kRunIds, station);
    const std::set<std::int64_t> notesHeld = Ids(sql::kNoteIds, station);
    std::vector<history::Record> runs;
    std::set<std::int64_t> resent;
    for (const std::int64_t id : marks.runs) {
      if (runsHeld.count(id) != 0) continue;
      std::optional<history::Record> r = local_.Find(id);
      if (!r || r->stationId != station) continue;
      resent.insert(id);
      runs.push_back(std::move(*r));
      if (runs.size() >= batch) SendRuns(std::exchange(runs, {}));
    }
    if (!runs.empty()) SendRuns(std::move(runs));
    std::vector<history::NoteOn> notes;
    for (const auto& [note, run] : marks.notes) {
      if (notesHeld.count(note) != 0 || resent.count(run) != 0) continue;
      const std::optional<history::Record> r = local_.Find(run);
      if (!r || r->stationId != station) continue;
      for (const history::Note& n : r->notes)
        if (n.id == note) notes.push_back({run, n});
      if (notes.size() >= batch) SendNotes(std::exchange(notes, {}));
    }
    if (!notes.empty()) SendNotes(notes);
  }

  // Notes added to records that the lab has already.
  void SendNotes(const std::vector<history::NoteOn>& batch) {
    std::vector<NoteToSend> notes;
    for (const history::NoteOn& n : batch) {
      std::string station = StationIdOfRun(n.runId);
      if (OurStation(station)) notes.push_back({std::move(station), n.runId, &n.note});
    }
    if (notes.empty()) return;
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

  // The lab names a station when it first meets it, bound to the login that sent it; in a
  // statement of its own, before any record needs it. A station the lab holds for another
  // login is not ours to send: a history copied from another station's, or a station whose
  // PC was replaced and that the lab's owner has not yet assigned to its new login.
  bool OurStation(const std::string& id) {
    const auto known = ours_.find(id);
    if (known != ours_.end()) return known->second;
    session_.Exec(
        sql::kInsertStation,
        Params().Text(id).Text(options_.stationName).Text(history::UtcTime(std::time(nullptr))));
    const Result bound = session_.Exec(sql::kBindStation, Params().Text(id));
    const bool ours = !bound.Null(0, 0) && bound.Text(0, 0) == bound.Text(0, 1);
    if (!ours)
      Problem("the lab holds station " + id + " for the login " +
              std::string(bound.Null(0, 0) ? "(none)" : bound.Text(0, 0)) + ", not for " +
              std::string(bound.Text(0, 1)) +
              ": its records are not sent (is this history a copy of another station's? After "
              "a change of PC, the lab's owner gives the station to its new login with "
              "systemcal-history lab assign)");
    return ours_[id] = ours;
  }

  // Runs one insert under a savepoint: empty when the lab took it (or had it), else the lab's
  // reason, the transaction going on without it. A lost connection is no refusal of a row.
  std::string OneRow(const char* insert, const Params& params) {
    session_.Exec(sql::kSavepoint);
    try {
      session_.Exec(insert, params);
    } catch (const StatementError& e) {
      if (e.State().empty() || e.State().starts_with("08") || e.State().starts_with("57")) throw;
      session_.Exec(sql::kRollbackToSavepoint);
      std::string why = e.what();
      const std::string prefix = "the lab refused: ";
      if (why.starts_with(prefix)) why.erase(0, prefix.size());
      return why;
    }
    session_.Exec(sql::kReleaseSavepoint);
    return {};
  }

  static bool NamesAny(const history::Record& r,
                       const std::set<std::pair<std::string, std::string>>& contents) {
    if (contents.empty()) return false;
    const auto named = [&](const std::string& sha256) {
      return contents.count({r.stationId, sha256}) != 0;
    };
    return named(r.sha256) || (r.replaced && named(r.replaced->sha256)) ||
           (r.asFound && named(r.asFound->sha256));
  }

  std::map<std::string, std::vector<std::int64_t>> ByStation(
      const std::vector<const history::Record*>& runs) {
    std::map<std::string, std::vector<std::int64_t>> ids;
    for (const history::Record* r : runs) ids[r->stationId].push_back(r->id);
    return ids;
  }

  struct Missing {
    std::string station;
    history::KeptContent content;
  };

  // The contents the records name that the lab lacks under their station, as the history keeps
  // them, in the order of their digests.
  std::vector<Missing> MissingContents(const std::vector<const history::Record*>& runs) {
    std::map<std::string, std::set<std::string>> named;
    for (const history::Record* r : runs) {
      std::set<std::string>& of = named[r->stationId];
      of.insert(r->sha256);
      if (r->replaced) of.insert(r->replaced->sha256);
      if (r->asFound) of.insert(r->asFound->sha256);
    }
    std::vector<Missing> missing;
    for (auto& [station, digests] : named) {
      for (const std::string& sha256 : digests)
        if (!IsDigest(sha256))
          throw LabError("the history names a content \"" + sha256 + "\" that is no SHA-256");
      const Result present =
          session_.Exec(sql::kContentsPresent, Params().Text(station).Text(ArrayValue(digests)));
      for (int k = 0; k < present.Rows(); ++k) digests.erase(std::string(present.Text(k, 0)));
      for (const std::string& sha256 : digests) {
        std::optional<history::KeptContent> kept = local_.Kept(sha256);
        if (!kept)
          throw history::HistoryError("History " + local_.Path() + ": the content " + sha256 +
                                      " that a record names is not kept");
        missing.push_back({station, std::move(*kept)});
      }
    }
    std::sort(missing.begin(), missing.end(), [](const Missing& a, const Missing& b) {
      return std::tie(a.content.sha256, a.station) < std::tie(b.content.sha256, b.station);
    });
    return missing;
  }

  std::set<std::int64_t> Ids(const char* query, const std::string& station) {
    std::set<std::int64_t> ids;
    session_.ForEachRow(query, Params().Text(station),
                        [&](const Result& row) { ids.insert(row.Integer(0, 0)); });
    return ids;
  }

  struct HeldRow {
    std::string digest, time, by;  ///< by: the record's station name, or the note's operator
  };

  // The digests, times and names the lab holds under these local ids of `station`.
  std::map<std::int64_t, HeldRow> Held(const char* query, const std::string& station,
                                       const std::vector<std::int64_t>& ids) {
    const Result held = session_.Exec(query, Params().Text(station).Text(ArrayValue(ids)));
    std::map<std::int64_t, HeldRow> rows;
    for (int k = 0; k < held.Rows(); ++k)
      rows[held.Integer(k, 0)] = {std::string(held.Text(k, 1)), std::string(held.Text(k, 2)),
                                  std::string(held.Text(k, 3))};
    return rows;
  }

  // Whether the lab holds exactly this one under its key; else the problem, naming both. Under
  // one login the other can only be another history's with this station's id: a copy, or one
  // restored beside the original. Which one is the station's own, the lab cannot tell.
  template <typename Item>
  bool Matches(const char* what, const Item& item, const std::map<std::int64_t, HeldRow>& held,
               const std::string& digest, const std::string& time, const std::string& by) {
    const auto found = held.find(item.id);
    if (found == held.end()) {
      Problem(std::string(what) + " " + std::to_string(item.id) +
              ": the lab did not keep it, for no reason it gave: it waits for the next sync");
      return false;
    }
    const HeldRow& theirs = found->second;
    if (theirs.digest == digest) return true;
    Problem("two histories share this station's id: the lab holds " + std::string(what) + " " +
            std::to_string(item.id) + " of one (" + theirs.by + ", recorded " + theirs.time +
            ", digest " + Short(theirs.digest) + "), and this history on " + options_.stationName +
            " has another " + what + " " + std::to_string(item.id) + " (" + by + ", recorded " +
            time + ", digest " + Short(digest) +
            "): it is not sent; give one of the two histories a station of its own");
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
    std::vector<NoteToSend> taken;
    for (const NoteToSend& n : whole) {
      const std::string refusal = OneRow(sql::kInsertNote, NoteParams(n.station, n.runId, *n.note));
      if (refusal.empty()) {
        ids[n.station].push_back(n.note->id);
        taken.push_back(n);
      } else {
        Problem("note " + std::to_string(n.note->id) + " was refused by the lab (" + refusal +
                "): it waits for the next sync");
      }
    }
    for (const auto& [station, noteIds] : ids) {
      const std::map<std::int64_t, HeldRow> held = Held(sql::kNoteDigests, station, noteIds);
      for (const NoteToSend& n : taken)
        if (n.station == station &&
            Matches("note", *n.note, held, n.note->digest, n.note->time, n.note->operatorLogin))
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
  std::map<std::string, bool> ours_;
  std::map<std::int64_t, std::string> stationOfRun_;
};

}  // namespace

SyncOutcome Sync(const std::string& connection, history::Recorder& local,
                 const SyncOptions& options) {
  SyncOptions given = options;
  if (given.stationName.empty()) given.stationName = history::HostName();
  // The lab's texts are UTF-8: a host's name that is not is sent as the tools show it.
  if (!detail::IsText(given.stationName))
    given.stationName = detail::EscapedText(given.stationName);
  if (given.batch == 0) given.batch = 1;
  Session session(connection);
  CheckVersion(session);
  SyncOutcome outcome;
  Sender sender(session, local, given, outcome);
  try {
    sender.SendWhatTheLabLacks(local.Station().id, given.batch);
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
