#pragma once
// systemcal-history sync: the records and notes of a station's history that the lab database
// has not acknowledged, sent oldest first, each record with the contents it names and its
// notes. Idempotent: a run is unique in the lab by (station id, local id), a note likewise, a
// content by its SHA-256, and each goes in with INSERT ... ON CONFLICT DO NOTHING; a batch of
// records is one lab transaction, and only after the lab's commit are they marked as sent in the
// history. So a sync killed at any moment and run again sends exactly the rest, and two syncs
// of one history at once both end with everything sent. Contents go in the order of their
// digests, then runs and notes in the order of their ids, so that two syncs never wait on each
// other in a circle.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "history/history.h"

namespace lab {

struct SyncOptions {
  std::size_t batch = 200;  ///< records per lab transaction
  std::string stationName;  ///< the name a station gets when the lab first meets it (host's)
};

struct SyncOutcome {
  std::int64_t runs = 0;      ///< records the lab acknowledged now
  std::int64_t notes = 0;     ///< notes likewise
  std::int64_t contents = 0;  ///< contents the lab lacked, sent
  // Records and notes not sent, each saying why: the lab holds another under the same key (a
  // history copied from another station's), or one no longer matches its digest (changed
  // behind the history's back). They stay waiting, and are never marked as sent.
  std::vector<std::string> problems;
};

// Sends what `local` holds and the lab at `connection` lacks. LabError when the lab cannot be
// reached, refuses, or has a schema that is missing or newer than this program's;
// HistoryError from the history (a kept content found damaged, say).
SyncOutcome Sync(const std::string& connection, history::Recorder& local,
                 const SyncOptions& options = {});

}  // namespace lab
