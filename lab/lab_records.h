#pragma once
// The lab database as a record source: every station's records, each labelled STATION:ID
// (lab_reader.h), contents checked against their SHA-256.

#include <string>

#include "history/record_source.h"
#include "lab/lab_reader.h"

namespace lab {

class LabRecords final : public history::RecordSource {
 public:
  // Connects: LabError when the lab cannot be reached or refuses, or has a schema that is
  // missing or newer than this program's.
  explicit LabRecords(const std::string& connection);

  void Each(const history::ListFilter& filter,
            const std::function<void(const history::LabelledRecord&)>& each) const override;
  // LabError for a label that is not STATION:ID, a station the lab does not know, or a name two
  // stations share.
  std::optional<history::LabelledRecord> Find(const std::string& label) const override;
  std::vector<history::LabelledRecord> WithTable(std::string_view sha256) const override;
  std::vector<history::LabelledRecord> Newest() const override;
  std::optional<std::string> Content(const history::Record& owner,
                                     std::string_view sha256) const override;
  std::vector<std::string> Skipped() const override { return reader_.Skipped(); }

 private:
  LabReader reader_;
};

}  // namespace lab
