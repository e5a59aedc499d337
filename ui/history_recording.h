#pragma once
// Finish's record through the recording module (history/recording_table.h), which the wizard
// opens the first time Finish records: the module kept beside the wizard in its private folder,
// else, for a wizard inside the build tree, the one built with it. A module that cannot be
// opened, or that is not of this build, raises std::runtime_error saying which and why, as a
// history that cannot be written does: Finish's file is written all the same.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "history/recording_table.h"

namespace ui {

// history::RecordRun, run by the module; raises std::runtime_error with the history's reason.
history::RecordedRun RecordRunThroughModule(const std::string& path,
                                            const history::RunToRecord& run, std::string_view table,
                                            const std::optional<history::ReplacedFile>& replaced,
                                            std::chrono::milliseconds busyTimeout);

// The module the wizard opens: installed beside it, else the one of the build tree; empty when
// there is neither.
std::string RecordingModulePath();

// Opens `path` in place of RecordingModulePath() from the next recording on; empty: as usual.
void SetRecordingModuleForTesting(const std::string& path);

}  // namespace ui
