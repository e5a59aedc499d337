#pragma once
// The seam between the wizard and Finish's recording (record_run.h), which is built as a module
// of its own: the wizard opens it only when Finish records, so that SQLite, Nettle and zlib are
// neither loaded nor relocated while it starts. The module serves one table of functions, found
// by one name; nothing else of it is visible. The types are this build's own: a module is only
// ever loaded by the program built with it, which the table's version confirms.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "history/history.h"
#include "history/record_run.h"
#include "history/run_to_record.h"

namespace history {

// What RecordRun raises comes back as `error`: no exception crosses the module's edge.
struct RecordingTable {
  std::uint32_t version;
  // RecordRun (record_run.h): true with `recorded` filled, or false with `error` set.
  bool (*recordRun)(const std::string& path, const RunToRecord& run, std::string_view table,
                    const std::optional<ReplacedFile>& replaced,
                    std::chrono::milliseconds busyTimeout, RecordedRun& recorded,
                    std::string& error);
};

// Changed whenever RecordingTable or a type it passes changes.
inline constexpr std::uint32_t kRecordingTableVersion = 2;

// The module's one exported name: extern "C" const RecordingTable* systemcal_recording_table().
inline constexpr char kRecordingTableEntry[] = "systemcal_recording_table";
using RecordingTableEntry = const RecordingTable* (*)();

}  // namespace history
