/*
 * Reads every station's records out of the lab database and checks each one before handing it on.
 * The constructor checks the schema version, loads the stations and gives each a unique label;
 * LabIdOf then turns a station id and a record number into STATION:ID. Rows pass through
 * CheckedRun and notes through CheckedNotes, which recompute digests. List, WithTable and Newest
 * record a failing row in skipped_ and go on, while Find throws. Content decodes a stored content
 * and checks it against its SHA-256.
 */
#include "lab/lab_reader.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>

#include "history/chain.h"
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

// The labels of the stations: the name alone where no other station has it and it cannot be
// read as another label, else NAME~ and the first 8 digits of the id (more where those are
// shared as well), so that no label is another station's.
void Label(std::vector<Station>& stations) {
  // Example: two stations named bench with ids 1234567890 and 1234567891 both get bench~12345678,
  // then bench~123456789, and at 10 digits bench~1234567890 and bench~1234567891. A name holding ~
  // or : never stands alone, as it could read as a suffixed label or split STATION:ID; an empty
  // name becomes ~ and digits.
  std::map<std::string, int> uses;
  for (const Station& s : stations) ++uses[s.name];
  for (Station& s : stations) {
    const bool alone =
        uses[s.name] == 1 && !s.name.empty() && s.name.find_first_of("~:") == std::string::npos;
    s.label = alone ? s.name : s.name + "~" + s.id.substr(0, kIdDigits);
  }
  // Once the digits pass a station's id length, its label stops changing, so the loop always ends.
  for (std::size_t digits = kIdDigits + 1;; ++digits) {
    std::map<std::string, int> labels;
    for (const Station& s : stations) ++labels[s.label];
    bool shared = false;
    for (Station& s : stations)
      if (labels[s.label] > 1 && digits <= s.id.size()) {
        s.label = s.name + "~" + s.id.substr(0, digits);
        shared = true;
      }
    if (!shared) return;
  }
}

// A record read from a row, checked: its digest against its canonical text and fields. The
// server cannot parse our canonical text, so the check is the reader's.
history::Record CheckedRun(const Result& row) {
  // Every failure, whether an unreadable row, an out-of-range value or a wrong digest, gives this
  // same message; RunFromRow's own text is dropped.
  const LabError mismatch("does not match its digest");
  history::Record r;
  try {
    r = RunFromRow(row, 0);
  } catch (const LabError&) {
    throw mismatch;  // a canonical text that does not read, a value its field cannot hold
  }
  // The digest is recomputed from the record's fields and must equal the one stored with it.
  if (history::Digest(r) != r.digest) throw mismatch;
  return r;
}

}  // namespace

// Examples: bench:12 gives {bench, 12}; a:b:3 gives {a:b, 3}; :5, bench:, bench:0, bench:-3 and
// bench:1x give none.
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
  // LabIdOf finds stations by binary search, so it relies on kStations returning them in ascending
  // id order.
  const Result stations = session_->Exec(sql::kStations);
  for (int k = 0; k < stations.Rows(); ++k)
    stations_.push_back(
        Station{std::string(stations.Text(k, 0)), std::string(stations.Text(k, 1)), {}});
  Label(stations_);
}

LabReader::LabReader(LabReader&&) noexcept = default;
LabReader& LabReader::operator=(LabReader&&) noexcept = default;
LabReader::~LabReader() = default;

// A station missing from stations_, such as one that joined after this reader loaded, is shown as
// ~ and its first 8 id digits, e.g. ~1234abcd:7.
std::string LabReader::LabIdOf(const std::string& stationId, std::int64_t id) const {
  const auto station =
      std::lower_bound(stations_.begin(), stations_.end(), stationId,
                       [](const Station& s, const std::string& id) { return s.id < id; });
  const std::string label = station != stations_.end() && station->id == stationId
                                ? station->label
                                : "~" + stationId.substr(0, kIdDigits);
  return label + ":" + std::to_string(id);
}

std::string LabReader::LabIdOf(const history::Record& record) const {
  return LabIdOf(record.stationId, record.id);
}

// Reads the station id and record number from row 0, so it takes one-row results such as those
// ForEachRow hands over.
void LabReader::Skip(const Result& row, const std::string& what) const {
  skipped_.push_back("record " + LabIdOf(std::string(row.Text(0, 0)), row.Integer(0, 1)) + " " +
                     what + ": not shown");
}

// Checks rows first to end-1; a note that fails to read, or whose digest recomputed with its
// record's number differs, is skipped and named by its id in column 2.
std::vector<history::Note> LabReader::CheckedNotes(const Result& notes, const std::string& labId,
                                                   int first, int end) const {
  std::vector<history::Note> checked;
  for (int k = first; k < end; ++k) {
    try {
      LabNote n = NoteFromRow(notes, k);
      if (history::Digest(n.note, n.runId) == n.note.digest) {
        checked.push_back(std::move(n.note));
        continue;
      }
    } catch (const LabError&) {
    }
    skipped_.push_back("note " + std::string(notes.Text(k, 2)) + " of record " + labId +
                       " does not match its digest: not shown");
  }
  return checked;
}

LabRecord LabReader::WithNotes(history::Record record) const {
  const Result notes =
      session_->Exec(sql::kNotesOfRun, Params().Text(record.stationId).Integer(record.id));
  std::string labId = LabIdOf(record);
  record.notes = CheckedNotes(notes, labId, 0, notes.Rows());
  return {std::move(record), std::move(labId)};
}

void LabReader::List(const history::ListFilter& filter,
                     const std::function<void(const LabRecord&)>& each) const {
  // The notes first, few beside the records, so that the records can stream.
  std::map<std::pair<std::string, std::int64_t>, std::vector<history::Note>> notes;
  // Each row comes as a one-row Result, hence rows 0 to 1; notes are held whole, keyed by station
  // and record, while the records then stream.
  session_->ForEachRow(sql::kAllNotes, {}, [&](const Result& row) {
    const std::string station(row.Text(0, 0));
    const std::int64_t run = row.Integer(0, 1);
    std::vector<history::Note> one = CheckedNotes(row, LabIdOf(station, run), 0, 1);
    if (!one.empty()) notes[{station, run}].push_back(std::move(one[0]));
  });
  Params params;
  // Board index, then file, in the order kListRuns's placeholders take them; an unset field is
  // bound through Maybe.
  params.Maybe(filter.boardIndex).Maybe(filter.file);
  session_->ForEachRow(sql::kListRuns.c_str(), params, [&](const Result& row) {
    LabRecord r;
    try {
      r.record = CheckedRun(row);
    } catch (const LabError& e) {
      Skip(row, e.what());
      return;
    }
    const auto found = notes.find({r.record.stationId, r.record.id});
    if (found != notes.end()) r.record.notes = std::move(found->second);
    r.labId = LabIdOf(r.record);
    each(r);
  });
}

// An exact label or full id wins; otherwise the error lists every station whose name equals the
// text or whose id starts with it, e.g. bench~12345678, bench~9abcdef0 for bench.
const Station& LabReader::StationNamed(const std::string& name) const {
  for (const Station& s : stations_)
    if (s.label == name || s.id == name) return s;
  std::string labels;
  for (const Station& s : stations_)
    if (s.name == name || s.id.starts_with(name)) labels += (labels.empty() ? "" : ", ") + s.label;
  if (labels.empty()) throw LabError("the lab knows no station " + name);
  throw LabError(name + " is no station's label in the lab: name it as " + labels +
                 " (or by its full id)");
}

std::optional<LabRecord> LabReader::Find(const std::string& labId) const {
  const auto split = SplitLabId(labId);
  if (!split) throw LabError("a record of the lab is STATION:ID, not \"" + labId + "\"");
  const auto& [name, id] = *split;
  const Station& station = StationNamed(name);
  // Queried by the resolved full id, never by the label.
  const Result run = session_->Exec(sql::kFindRun.c_str(), Params().Text(station.id).Integer(id));
  if (run.Rows() == 0) return std::nullopt;
  try {
    return WithNotes(CheckedRun(run));
  } catch (const LabError& e) {
    throw LabError("record " + LabIdOf(station.id, id) + " " + e.what() + ": not shown");
  }
}

std::vector<LabRecord> LabReader::WithTable(std::string_view sha256) const {
  // Yields station id and record number pairs; each is fetched with kFindRun in turn.
  const Result runs = session_->Exec(sql::kRunsWithTable.c_str(), Params().Text(sha256));
  std::vector<LabRecord> records;
  for (int k = 0; k < runs.Rows(); ++k) {
    // One row at a time, as CheckedRun reads row 0: the rows of a table are few.
    const Result one = session_->Exec(sql::kFindRun.c_str(),
                                      Params().Text(runs.Text(k, 0)).Integer(runs.Integer(k, 1)));
    try {
      records.push_back(WithNotes(CheckedRun(one)));
    } catch (const LabError& e) {
      Skip(one, e.what());
    }
  }
  return records;
}

std::vector<LabRecord> LabReader::Newest() const {
  std::vector<LabRecord> records;
  // The rows that do not match their digests: each board's newest record that does stands in.
  std::vector<std::vector<std::string>> bad;
  session_->ForEachRow(sql::kNewestRuns.c_str(), {}, [&](const Result& row) {
    try {
      history::Record r = CheckedRun(row);
      std::string labId = LabIdOf(r);
      records.push_back({std::move(r), std::move(labId)});
    } catch (const LabError& e) {
      Skip(row, e.what());
      std::vector<std::string> board;
      // The bad row's station id, product id, board name, board index, range index, differential
      // flag and record number, each bound as text to kOlderOfBoard.
      for (const int column : {0, 5, 6, 4, 7, 9, 1}) board.emplace_back(row.Text(0, column));
      bad.push_back(std::move(board));
    }
  });
  if (bad.empty()) return records;
  for (const std::vector<std::string>& board : bad) {
    Params p;
    for (const std::string& value : board) p.Text(value);
    const Result older = session_->Exec(sql::kOlderOfBoard.c_str(), p);
    // Older rows are tried in turn; the first that checks stands in, the rest are not read, and a
    // board with none is left out.
    for (int k = 0; k < older.Rows(); ++k) {
      const Result one = session_->Exec(
          sql::kFindRun.c_str(), Params().Text(older.Text(k, 0)).Integer(older.Integer(k, 1)));
      try {
        history::Record r = CheckedRun(one);
        std::string labId = LabIdOf(r);
        records.push_back({std::move(r), std::move(labId)});
        break;
      } catch (const LabError& e) {
        Skip(one, e.what());
      }
    }
  }
  // As the lab orders them: the soonest due first, those without a due date before them.
  std::stable_sort(records.begin(), records.end(), [](const LabRecord& a, const LabRecord& b) {
    const history::Record &x = a.record, &y = b.record;
    return std::forward_as_tuple(x.due.has_value(), x.due, x.time, x.stationId, x.id) <
           std::forward_as_tuple(y.due.has_value(), y.due, y.time, y.stationId, y.id);
  });
  return records;
}

std::optional<std::string> LabReader::Content(const history::Record& record,
                                              std::string_view sha256) const {
  // Looked up under the record's own station only, so another station's copy of the same SHA-256
  // is never returned.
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
