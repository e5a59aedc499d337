/*
 * Adapts LabReader to history::RecordSource: each LabRecord becomes a LabelledRecord whose label
 * is its STATION:ID, and Skipped passes the reader's list on as a copy.
 */
#include "lab/lab_records.h"

#include <utility>

namespace lab {
namespace {

history::LabelledRecord Labelled(LabRecord r) {
  return {std::move(r.record), std::move(r.labId)};
}

// Moves every record across, so none of the reader's results is copied.
std::vector<history::LabelledRecord> Labelled(std::vector<LabRecord> records) {
  std::vector<history::LabelledRecord> labelled;
  labelled.reserve(records.size());
  for (LabRecord& r : records) labelled.push_back(Labelled(std::move(r)));
  return labelled;
}

}  // namespace

LabRecords::LabRecords(const std::string& connection) : reader_(connection) {}

void LabRecords::Each(const history::ListFilter& filter,
                      const std::function<void(const history::LabelledRecord&)>& each) const {
  // One object is reused for every record: each callback's reference is overwritten by the next
  // record, so a callback must copy what it keeps.
  history::LabelledRecord labelled;
  reader_.List(filter, [&](const LabRecord& r) {
    labelled.record = r.record;
    labelled.label = r.labId;
    each(labelled);
  });
}

std::optional<history::LabelledRecord> LabRecords::Find(const std::string& label) const {
  std::optional<LabRecord> found = reader_.Find(label);
  if (!found) return std::nullopt;
  return Labelled(std::move(*found));
}

std::vector<history::LabelledRecord> LabRecords::WithTable(std::string_view sha256) const {
  return Labelled(reader_.WithTable(sha256));
}

std::vector<history::LabelledRecord> LabRecords::Newest() const {
  return Labelled(reader_.Newest());
}

std::optional<std::string> LabRecords::Content(const history::Record& owner,
                                               std::string_view sha256) const {
  return reader_.Content(owner, sha256);
}

}  // namespace lab
