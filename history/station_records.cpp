/*
 * Presents the station's own history as a record source. Each record is labelled by its id in
 * decimal, and a label is turned back into an id for lookups. Every query goes to the held Reader;
 * without one, each query gives nothing, as an empty history would.
 */
#include "history/station_records.h"

#include <charconv>
#include <utility>

namespace history {
namespace {

LabelledRecord Labelled(Record record) {
  std::string label = std::to_string(record.id);
  return {std::move(record), std::move(label)};
}

std::vector<LabelledRecord> Labelled(std::vector<Record> records) {
  std::vector<LabelledRecord> labelled;
  labelled.reserve(records.size());
  for (Record& r : records) labelled.push_back(Labelled(std::move(r)));
  return labelled;
}

}  // namespace

// from_chars rejects leading spaces, a '+' and out-of-range numbers, and the end check rejects
// trailing text such as "12a". "-3" and "0" parse but fail id < 1. Leading zeros pass: "007" gives
// 7 and finds the record labelled "7".
std::optional<std::int64_t> RecordIdOf(const std::string& label) {
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(label.data(), label.data() + label.size(), id);
  if (error != std::errc() || end != label.data() + label.size() || id < 1) return std::nullopt;
  return id;
}

StationRecords::StationRecords(std::optional<Reader> reader) : reader_(std::move(reader)) {}

void StationRecords::Each(const ListFilter& filter,
                          const std::function<void(const LabelledRecord&)>& each) const {
  if (!reader_) return;
  // One LabelledRecord is reused for every record, so `each` gets a reference whose contents
  // change on the next call. A callback that keeps a record must copy it.
  LabelledRecord labelled;
  reader_->Each(filter, [&](const Record& r) {
    labelled.record = r;
    labelled.label = std::to_string(r.id);
    each(labelled);
  });
}

std::optional<LabelledRecord> StationRecords::Find(const std::string& label) const {
  const std::optional<std::int64_t> id = RecordIdOf(label);
  if (!reader_ || !id) return std::nullopt;
  std::optional<Record> record = reader_->Find(*id);
  if (!record) return std::nullopt;
  return Labelled(std::move(*record));
}

std::vector<LabelledRecord> StationRecords::WithTable(std::string_view sha256) const {
  return reader_ ? Labelled(reader_->WithTable(sha256)) : std::vector<LabelledRecord>{};
}

std::vector<LabelledRecord> StationRecords::Newest() const {
  return reader_ ? Labelled(reader_->Newest()) : std::vector<LabelledRecord>{};
}

std::optional<std::string> StationRecords::Content(const Record& /*owner*/,
                                                   std::string_view sha256) const {
  return reader_ ? reader_->Content(sha256) : std::nullopt;
}

}  // namespace history
