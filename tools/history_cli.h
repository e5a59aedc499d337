#pragma once
// systemcal-history: the calibration history's records, listed, shown, traced from a file
// (which) and restored through calib's one writer; the station's settings, notes, the check of
// the chain and what is due. A library, so that tests and benchmarks run the commands
// in-process.

#include <string>
#include <vector>

#include "history/record.h"
#include "tools/record_json.h"

namespace history_cli {

struct Output {
  int status =
      0;  ///< 0 success; 1 unknown id, unreadable history or file, unwritable file; 2 usage
  std::string out;  ///< what goes to stdout
  std::string err;  ///< what goes to stderr
};

// `args` without the program's name; the history is the one history::HistoryPath() names.
Output Run(const std::vector<std::string>& args);

extern const char kHelp[];

}  // namespace history_cli
