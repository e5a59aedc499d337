#pragma once
// Where the tools read records from: a station's own history, or a lab database that gathers
// every station's. Both give the same reads, each record with the label that names it there
// (its id in a station's history; STATION:ID in the lab). A source raises its own errors
// (HistoryError, or the lab's), each one line why.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "history/record.h"

namespace history {

struct LabelledRecord {
  Record record;
  std::string label;
};

class RecordSource {
 public:
  virtual ~RecordSource() = default;

  // Every record the filter lets through, newest first, each with its notes, handed over one at
  // a time as it is read: nothing of the whole list is held.
  virtual void Each(const ListFilter& filter,
                    const std::function<void(const LabelledRecord&)>& each) const = 0;
  // The record `label` names, with its notes; none when there is no such record. A text that
  // is not a label of this source finds none, or raises the source's error saying so.
  virtual std::optional<LabelledRecord> Find(const std::string& label) const = 0;
  // The records whose table has this SHA-256, newest first, with their notes.
  virtual std::vector<LabelledRecord> WithTable(std::string_view sha256) const = 0;
  // For each board (product id, name and index; in the lab also its station), range and input
  // mode, its newest record, the soonest due first (those without a due date first); their
  // notes may be left out.
  virtual std::vector<LabelledRecord> Newest() const = 0;
  // The content kept under `sha256` for `owner` (in the lab, as its own station sent it),
  // checked against it; none when there is none.
  virtual std::optional<std::string> Content(const Record& owner,
                                             std::string_view sha256) const = 0;
  // The rows read so far that were left out because they do not match their digests, each
  // named; a command reports them and fails at the end. None in a station's own history, whose
  // verify checks them.
  virtual std::vector<std::string> Skipped() const { return {}; }
};

}  // namespace history
