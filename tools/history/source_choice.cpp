#include "tools/history/source_choice.h"

#include <utility>

#include "history/station_records.h"
#include "lab/lab_records.h"
#include "tools/history/history_cli_detail.h"

namespace history_cli::detail {

Source Source::Station(const std::string& historyPath) {
  return Source(false, historyPath, historyPath, [historyPath] {
    return std::make_unique<history::StationRecords>(history::OpenForReading(historyPath));
  });
}

Source Source::Lab(const std::string& historyPath) {
  const std::string connection = LabToUse(historyPath);
  return Source(true, connection, historyPath,
                [connection] { return std::make_unique<lab::LabRecords>(connection); });
}

Source::Source(bool lab, std::string where, std::string historyPath,
               std::function<std::unique_ptr<history::RecordSource>()> open)
    : lab_(lab),
      where_(std::move(where)),
      historyPath_(std::move(historyPath)),
      open_(std::move(open)) {}

const history::RecordSource& Source::Records() const {
  if (!records_) records_ = open_();
  return *records_;
}

}  // namespace history_cli::detail
