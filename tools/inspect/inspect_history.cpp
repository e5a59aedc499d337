/*
 * Adds the history's records to each usable report, matched by table hash, with the history opened
 * only for reading. A missing history or a HistoryError becomes a note rather than an exception.
 */
#include "tools/inspect/inspect_history.h"

#include "history/history.h"

namespace inspect {

std::optional<std::string> AddHistoryRecords(std::vector<FileReport>& reports,
                                             const std::string& historyPath) {
  try {
    const std::optional<history::Reader> h = history::OpenForReading(historyPath);
    if (!h) return "no calibration history at " + historyPath + ": no records shown";
    for (FileReport& r : reports) {
      if (r.error) continue;
      // Set before the lookup, so a usable file with no records still prints "not in the history".
      r.historyRead = true;
      for (const history::Record& record : h->WithTable(r.sha256))
        r.records.push_back({record.id, record.time});
    }
    return std::nullopt;
  } catch (const history::HistoryError& e) {
    for (FileReport& r : reports) r.records.clear();
    return std::string(e.what()) + ": no records shown";
  }
}

}  // namespace inspect
