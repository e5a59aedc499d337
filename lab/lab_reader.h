#pragma once
// The lab database read as a station's history is read: every station's records, each named
// STATION:ID, the station's label and the record's id on its station. A station's label is its
// name where no other station of the lab has it, else NAME~ and the first 8 hexadecimal digits
// of its id: no label is another station's. A label may change when a namesake joins the lab.
// Every record and note is checked against its digest before it is given, and every content
// against its SHA-256; a record or note that does not match is left out and named (Skipped), and
// the rest goes on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/history.h"
#include "history/record.h"

namespace lab {

namespace detail {
class Session;
class Result;
}  // namespace detail

struct Station {
  std::string id;
  std::string name;   ///< the host's name when the lab first met it
  std::string label;  ///< what names it in STATION:ID
};

struct LabRecord {
  history::Record record;
  std::string labId;  ///< "STATION:ID"
};

// "STATION:ID" split at its last colon; none unless ID is a record's number.
std::optional<std::pair<std::string, std::int64_t>> SplitLabId(const std::string& text);

class LabReader {
 public:
  // Connects and reads the stations. LabError when the lab cannot be reached or refuses, or has
  // a schema that is missing or newer than this program's.
  explicit LabReader(const std::string& connection);
  LabReader(LabReader&&) noexcept;
  LabReader& operator=(LabReader&&) noexcept;
  ~LabReader();

  // Every record, newest first, each with its notes, handed over one at a time as the lab sends
  // them: nothing of the whole list is held.
  void List(const history::ListFilter& filter,
            const std::function<void(const LabRecord&)>& each) const;
  // The record named "STATION:ID", STATION a label or a station's full id; none when the
  // station has no such record. LabError for a station the lab does not know, a name two
  // stations share (naming the labels that work), or a record that does not match its digest.
  std::optional<LabRecord> Find(const std::string& labId) const;
  // The records whose table has this SHA-256, newest first, with their notes.
  std::vector<LabRecord> WithTable(std::string_view sha256) const;
  // For each station's board (product id, name and index), range and input mode, its newest
  // record that matches its digest, the soonest due first (those without a due date first),
  // without their notes.
  std::vector<LabRecord> Newest() const;
  // What was left out so far, each a line: "record STATION:ID does not match its digest: not
  // shown".
  const std::vector<std::string>& Skipped() const { return skipped_; }

  // The content kept under `sha256` by the station of `record`, checked against it: LabError
  // when it does not match. Another station's content never stands in for it.
  std::optional<std::string> Content(const history::Record& record, std::string_view sha256) const;

 private:
  std::string LabIdOf(const std::string& stationId, std::int64_t id) const;
  std::string LabIdOf(const history::Record& record) const;
  const Station& StationNamed(const std::string& name) const;
  LabRecord WithNotes(history::Record record) const;
  void Skip(const detail::Result& row, const std::string& what) const;
  std::vector<history::Note> CheckedNotes(const detail::Result& notes, const std::string& labId,
                                          int first, int end) const;

  std::unique_ptr<detail::Session> session_;
  std::vector<Station> stations_;
  mutable std::vector<std::string> skipped_;
};

}  // namespace lab
