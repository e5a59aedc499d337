#pragma once
// Where the history lives: the file SYSTEMCAL_HISTORY names; else
// $XDG_DATA_HOME/systemcal/history.sqlite3, with ~/.local/share for an unset (or relative)
// XDG_DATA_HOME.

#include <string>

namespace history {

inline constexpr char kHistoryVariable[] = "SYSTEMCAL_HISTORY";

// Raises HistoryError when neither the variables nor HOME give a place.
std::string HistoryPath();

}  // namespace history
