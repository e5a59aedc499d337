#pragma once
// A station's own history as a record source: each record labelled by its id.

#include <cstdint>
#include <optional>
#include <string>

#include "history/history.h"
#include "history/record_source.h"

namespace history {

// A record's id as a command takes it: a whole number from 1; none for anything else.
std::optional<std::int64_t> RecordIdOf(const std::string& label);

class StationRecords final : public RecordSource {
 public:
  // None: no history at all, read as an empty one.
  explicit StationRecords(std::optional<Reader> reader);

  void Each(const ListFilter& filter,
            const std::function<void(const LabelledRecord&)>& each) const override;
  std::optional<LabelledRecord> Find(const std::string& label) const override;
  std::vector<LabelledRecord> WithTable(std::string_view sha256) const override;
  std::vector<LabelledRecord> Newest() const override;
  std::optional<std::string> Content(const Record& owner, std::string_view sha256) const override;

  // The history read, for what only a station's own history has (its settings, its checks).
  const std::optional<Reader>& History() const { return reader_; }

 private:
  std::optional<Reader> reader_;
};

}  // namespace history
