#pragma once
// What the commands of systemcal-history share: their two ways to fail, the reading of an ID,
// and the history opened to read or to write. Inside the history_cli library only.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history.h"
#include "tools/history/history_cli.h"

namespace history_cli::detail {

inline constexpr char kProgram[] = "systemcal-history: ";

// A usage mistake: exit status 2, the usage after the message.
struct UsageError {
  std::string problem;
};

// Anything else that stops a command: exit status 1.
struct Failure {
  std::string message;
};

std::int64_t ParseId(const std::string& text);
// A whole number from `low` to `high`, for `option`.
int ParseWhole(const std::string& option, const std::string& text, int low, int high);

// The history to read: none when there is no file. A history that cannot be read is a Failure.
std::optional<history::Reader> OpenExisting(const std::string& path);
history::Record FindRecord(const std::optional<history::Reader>& h, const std::string& path,
                           std::int64_t id);

// The history to write into, as Finish opens it, made when there is none: a damaged, foreign or
// read-only history is a Failure, and only Finish ever sets a damaged one aside.
history::Recorder OpenToWrite(const std::string& path);

// "2026-12-17T10:51:49Z", now.
std::string Now();

// The commands beside list, show, restore and which (history_station.cpp).
Output Station(const std::vector<std::string>& args, const std::string& path);
Output AddNote(const std::vector<std::string>& args, const std::string& path);
Output Verify(const std::vector<std::string>& args, const std::string& path);
Output Due(const std::vector<std::string>& args, const std::string& path);

// due's options, and its output for the newest records given: of the history at `source`
// ("history"), or of the lab (`sourceKey` "lab"), where each record is named by its labIds.
struct DueOptions {
  std::optional<int> within;
  bool json = false;
  bool csv = false;
};
DueOptions ParseDue(const std::vector<std::string>& args);
Output DueOutput(const std::vector<history::Record>& newest, const std::vector<std::string>& labIds,
                 const DueOptions& options, const char* sourceKey, const std::string& source);

// list's words: which records, and in which form.
struct ListArguments {
  history::ListFilter filter;
  bool json = false;
  bool csv = false;
};
ListArguments ParseList(const std::vector<std::string>& args);

// restore's words: --force, --replaced, the record's name as `idName` calls it, and a PATH.
struct RestoreArguments {
  bool force = false;
  bool replaced = false;
  std::string id;
  std::string target;
};
RestoreArguments ParseRestore(const std::vector<std::string>& args, const char* idName);

// restore's write: a new file, or with `force` in place of what has the name; never the
// history at `historyPath`. The replaced file's content with its `mode`.
void WriteRestored(const std::string& target, const std::string& content, bool force,
                   std::optional<mode_t> mode, const std::string& historyPath);
// The text restore prints.
std::string Restored(bool replaced, const std::string& record, const std::string& target);

// The lab's commands (history_lab.cpp): lab, sync, and --lab before list, show, which, due and
// restore, which prints to `out` as it reads.
Output Lab(const std::vector<std::string>& args, const std::string& path);
Output Sync(const std::vector<std::string>& args, const std::string& path);
Output FromLab(const std::vector<std::string>& args, const std::string& path, const Sink& out);

}  // namespace history_cli::detail
