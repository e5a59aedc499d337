#pragma once
// The lab's schema version, checked before anything is sent or read. Inside the lab library.

#include "lab/session.h"

namespace lab::detail {

// LabError for a version newer than this program's: a station never sends to, or reads, a schema
// it does not know.
void RefuseNewer(int version);

// The lab's schema version; LabError when the database has none (lab init not run) or a newer
// one.
int CheckVersion(Session& session);

}  // namespace lab::detail
