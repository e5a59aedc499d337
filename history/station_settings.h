#pragma once
// The station's settings as the station table keeps them, one name and value a row.

#include <SQLiteCpp/Database.h>

#include <string>

#include "history/station.h"

namespace history::detail {

// Every setting, a missing one or a number that does not read as one its default; inside the
// caller's transaction.
StationSettings ReadStation(SQLite::Database& db);

void SetSetting(SQLite::Database& db, const char* name, const std::string& value);

}  // namespace history::detail
