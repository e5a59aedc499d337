#pragma once
// After Finish has recorded a run, the lab database (when the station has one) gets it from
// `systemcal-history sync`, started detached: in a session of its own, its standard input and
// output on /dev/null, reaped by nobody of ours (double fork), so that the wizard never waits
// for the network and leaves no zombie. The wizard itself never loads the lab's client library:
// whether a lab is set is a SQLite read (history::LabConnection).

#include <string>

namespace ui {

// The history tool installed beside the wizard (its bin folder, seen from the wizard's private
// folder), else, for a wizard inside the build tree, the one built with it; empty for none.
std::string SyncProgram();

// Starts `PROGRAM sync` detached; false when it could not be started (no program, no process).
// Its environment is the wizard's, which names the same history and lab.
bool StartLabSync();

// The program StartLabSync runs instead of SyncProgram(), and how many it started.
void SetSyncProgramForTesting(const std::string& program);
int SyncsStartedForTesting();

}  // namespace ui
