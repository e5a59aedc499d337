#pragma once
// What the commands of systemcal-history share: the reading of an ID, the history opened to
// write, and the commands themselves. Inside the history_cli library
// only.

#include <cstdint>
#include <string>
#include <vector>

#include "history/history.h"
#include "tools/history/command_errors.h"
#include "tools/history/command_output.h"
#include "tools/history/source_choice.h"

namespace history_cli::detail {

std::int64_t ParseId(const std::string& text);
// A whole number from `low` to `high`, for `option`.
int ParseWhole(const std::string& option, const std::string& text, int low, int high);

// The history to write into, as Finish opens it, made when there is none: a damaged, foreign or
// read-only history is refused, and only Finish ever sets a damaged one aside.
history::Recorder OpenToWrite(const std::string& path);

// "2026-12-17T10:51:49Z", now.
std::string Now();

// The commands that read records, from the station's history or the lab (record_commands.cpp).
// list prints to `out` as it reads.
Output List(const std::vector<std::string>& args, const Source& source, const Sink& out);
Output Show(const std::vector<std::string>& args, const Source& source);
Output Which(const std::vector<std::string>& args, const Source& source);
Output Due(const std::vector<std::string>& args, const Source& source);
Output Restore(const std::vector<std::string>& args, const Source& source);
Output Report(const std::vector<std::string>& args, const Source& source);

// The commands of the station's own history alone (history_station.cpp).
Output Station(const std::vector<std::string>& args, const std::string& path);
Output AddNote(const std::vector<std::string>& args, const std::string& path);
Output Verify(const std::vector<std::string>& args, const std::string& path);

// The commands that set up and feed the lab (history_lab.cpp): lab and sync.
Output Lab(const std::vector<std::string>& args, const std::string& path);
Output Sync(const std::vector<std::string>& args, const std::string& path);

}  // namespace history_cli::detail
