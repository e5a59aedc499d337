#include "lab/lab_reader.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>

#include "history/content_codec.h"
#include "history/sha256.h"
#include "lab/lab_rows.h"
#include "lab/lab_schema.h"
#include "lab/lab_version.h"
#include "lab/session.h"

namespace lab {
namespace {

using namespace detail;

constexpr std::size_t kIdDigits = 8;

// The labels of the stations: their names, or the first 8 digits of their ids where a name is
// shared (or empty).
void Label(std::vector<Station>& stations) {
  std::map<std::string, int> uses;
  for (const Station& s : stations) ++uses[s.name];
  for (Station& s : stations)
    s.label = s.name.empty() || uses[s.name] > 1 ? s.id.substr(0, kIdDigits) : s.name;
}

}  // namespace

std::optional<std::pair<std::string, std::int64_t>> SplitLabId(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::int64_t id = 0;
  const char* begin = text.data() + colon + 1;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(begin, end, id);
  if (error != std::errc() || stop != end || begin == end || id < 1) return std::nullopt;
  return std::pair{text.substr(0, colon), id};
}

LabReader::LabReader(const std::string& connection)
    : session_(std::make_unique<Session>(connection)) {
  CheckVersion(*session_);
  const Result stations = session_->Exec(sql::kStations);
  for (int k = 0; k < stations.Rows(); ++k)
    stations_.push_back(
        Station{std::string(stations.Text(k, 0)), std::string(stations.Text(k, 1)), {}});
  Label(stations_);
}

LabReader::LabReader(LabReader&&) noexcept = default;
LabReader& LabReader::operator=(LabReader&&) noexcept = default;
LabReader::~LabReader() = default;

std::string LabReader::LabIdOf(const history::Record& record) const {
  const auto station =
      std::lower_bound(stations_.begin(), stations_.end(), record.stationId,
                       [](const Station& s, const std::string& id) { return s.id < id; });
  const std::string label = station != stations_.end() && station->id == record.stationId
                                ? station->label
                                : record.stationId.substr(0, kIdDigits);
  return label + ":" + std::to_string(record.id);
}

LabRecord LabReader::WithNotes(history::Record record) const {
  const Result notes =
      session_->Exec(sql::kNotesOfRun, Params().Text(record.stationId).Integer(record.id));
  for (int k = 0; k < notes.Rows(); ++k) record.notes.push_back(NoteFromRow(notes, k).note);
  std::string labId = LabIdOf(record);
  return {std::move(record), std::move(labId)};
}

void LabReader::List(const history::ListFilter& filter,
                     const std::function<void(const LabRecord&)>& each) const {
  // The notes first, few beside the records, so that the records can stream.
  std::map<std::pair<std::string, std::int64_t>, std::vector<history::Note>> notes;
  session_->ForEachRow(sql::kAllNotes, {}, [&](const Result& row) {
    LabNote n = NoteFromRow(row, 0);
    notes[{n.stationId, n.runId}].push_back(std::move(n.note));
  });
  Params params;
  params.Maybe(filter.boardIndex).Maybe(filter.file);
  session_->ForEachRow(sql::kListRuns.c_str(), params, [&](const Result& row) {
    LabRecord r{RunFromRow(row, 0), {}};
    const auto found = notes.find({r.record.stationId, r.record.id});
    if (found != notes.end()) r.record.notes = std::move(found->second);
    r.labId = LabIdOf(r.record);
    each(r);
  });
}

std::optional<LabRecord> LabReader::Find(const std::string& labId) const {
  const auto split = SplitLabId(labId);
  if (!split) throw LabError("a record of the lab is STATION:ID, not \"" + labId + "\"");
  const auto& [name, id] = *split;
  std::vector<const Station*> matches;
  for (const Station& s : stations_)
    if (s.label == name) matches.push_back(&s);
  if (matches.empty() && name.size() >= kIdDigits)
    for (const Station& s : stations_)
      if (s.id.starts_with(name)) matches.push_back(&s);
  if (matches.size() != 1) {
    std::string ids;
    for (const Station& s : stations_)
      if (s.name == name || s.id.starts_with(name))
        ids += (ids.empty() ? "" : ", ") + s.id.substr(0, kIdDigits);
    if (matches.empty() && ids.empty()) throw LabError("the lab knows no station " + name);
    throw LabError(name + " names more than one station of the lab: name it by the first " +
                   std::to_string(kIdDigits) + " digits of its id (" + ids + ")");
  }
  const Result run =
      session_->Exec(sql::kFindRun.c_str(), Params().Text(matches[0]->id).Integer(id));
  if (run.Rows() == 0) return std::nullopt;
  return WithNotes(RunFromRow(run, 0));
}

std::vector<LabRecord> LabReader::WithTable(std::string_view sha256) const {
  const Result runs = session_->Exec(sql::kRunsWithTable.c_str(), Params().Text(sha256));
  std::vector<LabRecord> records;
  for (int k = 0; k < runs.Rows(); ++k) records.push_back(WithNotes(RunFromRow(runs, k)));
  return records;
}

std::vector<LabRecord> LabReader::Newest() const {
  std::vector<LabRecord> records;
  session_->ForEachRow(sql::kNewestRuns.c_str(), {}, [&](const Result& row) {
    history::Record r = RunFromRow(row, 0);
    std::string labId = LabIdOf(r);
    records.push_back({std::move(r), std::move(labId)});
  });
  return records;
}

std::optional<std::string> LabReader::Content(const history::Record& record,
                                              std::string_view sha256) const {
  const Result row = session_->Exec(sql::kContent, Params().Text(record.stationId).Text(sha256));
  if (row.Rows() == 0) return std::nullopt;
  const std::string damaged = "the lab's content " + std::string(sha256) + " is damaged";
  std::string bytes;
  try {
    bytes = history::DecodeContent(static_cast<history::Coding>(row.Integer(0, 1)), row.Bytes(0, 2),
                                   row.Integer(0, 0));
  } catch (const history::HistoryError& e) {
    throw LabError(damaged + ": " + e.what());
  }
  if (history::Sha256Hex(bytes) != sha256)
    throw LabError(damaged + ": its bytes do not match its SHA-256");
  return bytes;
}

}  // namespace lab
