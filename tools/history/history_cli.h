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
#include "tools/history/command_output.h"
#include "tools/history/record_json.h"

namespace history_cli {

// `args` without the program's name; the history is the one history::HistoryPath() names.
// Everything printed is in Output::out.
Output Run(const std::vector<std::string>& args);
// The same, the output of a command that prints as it reads given to `out` as it comes, and
// the rest, after it, in Output::out.
Output Run(const std::vector<std::string>& args, const Sink& out);

extern const char kHelp[];

}  // namespace history_cli
