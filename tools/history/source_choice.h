#pragma once
// Where a command of systemcal-history reads its records: the station's own history, or with
// --lab the lab database. The choice is made here, in the tool: the history knows nothing of the
// lab. A source is opened when a command first reads from it, after its words were checked.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/record_source.h"

namespace history_cli::detail {

// What a command that needs a lab says when none is set.
inline constexpr char kNoLab[] =
    "no lab is set: systemcal-history lab --connect CONNINFO sets the station's, SYSTEMCAL_LAB "
    "names one for a process";

class Source {
 public:
  // The history at `historyPath`; a missing one reads as empty.
  static Source Station(const std::string& historyPath);
  // The lab this process reads (SYSTEMCAL_LAB, else the station's setting), checked: a Failure
  // when none is set or its string is refused.
  static Source Lab(const std::string& historyPath);

  bool IsLab() const { return lab_; }
  // The history's path, or the lab's connection string: what the outputs name as their source.
  const std::string& Where() const { return where_; }
  const std::string& HistoryPath() const { return historyPath_; }
  // The key that names the source in JSON: "history" or "lab".
  const char* Key() const { return lab_ ? "lab" : "history"; }
  // "the history" or "the lab", as a sentence names it.
  const char* Name() const { return lab_ ? "the lab" : "the history"; }

  // The records, the source opened on first use. Raises what opening raises: a Failure for a
  // history that cannot be read, the lab's error for a lab that cannot be reached or refuses.
  const history::RecordSource& Records() const;
  // What the source left out of what it read, each row named; none when it was never opened.
  std::vector<std::string> Skipped() const {
    return records_ ? records_->Skipped() : std::vector<std::string>{};
  }

 private:
  Source(bool lab, std::string where, std::string historyPath,
         std::function<std::unique_ptr<history::RecordSource>()> open);

  bool lab_;
  std::string where_;
  std::string historyPath_;
  std::function<std::unique_ptr<history::RecordSource>()> open_;
  mutable std::unique_ptr<history::RecordSource> records_;
};

}  // namespace history_cli::detail
