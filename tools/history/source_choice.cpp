/*
 * Builds the two kinds of record source a command can read, each holding an opener that runs only
 * on the first call to Records. Station's opener reads the history file; Lab reads the history up
 * front only for its station settings, turns them into a connection string and fails at once when
 * none is set or the string is refused. Records keeps the opened source, so later calls reuse it.
 */
#include "tools/history/source_choice.h"

#include <utility>

#include "history/station.h"
#include "history/station_records.h"
#include "lab/connection_string.h"
#include "lab/lab_records.h"
#include "tools/history/command_errors.h"

namespace history_cli::detail {

Source Source::Station(const std::string& historyPath) {
  return Source(false, historyPath, historyPath, [historyPath] {
    return std::make_unique<history::StationRecords>(history::OpenForReading(historyPath));
  });
}

Source Source::Lab(const std::string& historyPath) {
  const std::optional<history::Reader> h = history::OpenForReading(historyPath);
  // A missing history reads as default settings here, not as an error.
  const std::string connection =
      history::LabConnection(h ? h->Station() : history::StationSettings{});
  if (connection.empty()) throw Failure{kNoLab};
  lab::CheckConnectionString(connection);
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
  // If open_ throws, records_ stays empty and the next call tries to open again.
  if (!records_) records_ = open_();
  return *records_;
}

}  // namespace history_cli::detail
