#pragma once
// systemcal-history: the calibration history's records, listed, shown, traced from a file
// (which) and restored through calib's one writer; the station's settings, notes, the check of
// the chain and what is due; the lab database that the stations' records are sent to, and read
// from. A library, so that tests and benchmarks run the commands in-process.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "history/record.h"
#include "tools/history/record_json.h"

namespace history_cli {

struct Output {
  int status =
      0;  ///< 0 success; 1 unknown id, unreadable history or file, unwritable file; 2 usage
  std::string out;  ///< what goes to stdout
  std::string err;  ///< what goes to stderr
};

// Where a command that prints as it reads (--lab list) writes its standard output, a piece at
// a time.
using Sink = std::function<void(std::string_view)>;

// `args` without the program's name; the history is the one history::HistoryPath() names.
// Everything printed is in Output::out.
Output Run(const std::vector<std::string>& args);
// The same, the output of a command that prints as it reads given to `out` as it comes, and
// the rest, after it, in Output::out.
Output Run(const std::vector<std::string>& args, const Sink& out);

extern const char kHelp[];

}  // namespace history_cli
