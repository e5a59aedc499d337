#pragma once
// systemcal-history: the calibration history's records, listed, shown, traced from a file
// (which) and restored through calib's one writer. A library, so that tests and benchmarks run
// the commands in-process.

#include <string>
#include <vector>

#include "history/record.h"

namespace history_cli {

struct Output {
  int status =
      0;  ///< 0 success; 1 unknown id, unreadable history or file, unwritable file; 2 usage
  std::string out;  ///< what goes to stdout
  std::string err;  ///< what goes to stderr
};

// `args` without the program's name; the history is the one history::HistoryPath() names.
Output Run(const std::vector<std::string>& args);

// {"history": PATH, "records": [R, ...]} and one R, as list --json and show --json print them.
std::string RecordsJson(const std::string& historyPath,
                        const std::vector<history::Record>& records);
std::string RecordJson(const history::Record& record);
// A header line, then one line per record: the JSON's fields flattened in the same order.
std::string RecordsCsv(const std::vector<history::Record>& records);

extern const char kHelp[];

}  // namespace history_cli
