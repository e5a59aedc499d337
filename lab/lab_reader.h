#pragma once
// The lab database read as a station's history is read: every station's records, each named
// STATION:ID, the station's name, or the first 8 hexadecimal digits of its id where two
// stations share a name, and the record's id on its station. Contents are checked against their
// SHA-256 before they are given.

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
}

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
  // The record named "STATION:ID"; none when the station has no such record. LabError for a
  // station the lab does not know, or a name two stations share.
  std::optional<LabRecord> Find(const std::string& labId) const;
  // The records whose table has this SHA-256, newest first, with their notes.
  std::vector<LabRecord> WithTable(std::string_view sha256) const;
  // For each station's board (product id, name and index), range and input mode, its newest
  // record, the soonest due first (those without a due date first), without their notes.
  std::vector<LabRecord> Newest() const;
  // The content kept under `sha256`, checked against it: LabError when it does not match.
  std::optional<std::string> Content(std::string_view sha256) const;

 private:
  std::string LabIdOf(const history::Record& record) const;
  LabRecord WithNotes(history::Record record) const;

  std::unique_ptr<detail::Session> session_;
  std::vector<Station> stations_;
};

}  // namespace lab
