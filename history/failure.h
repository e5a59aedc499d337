#pragma once
// How what SQLite and the system raise becomes the history's own errors (errors.h), in the
// words every message of the history uses.

#include <exception>
#include <optional>
#include <string>

#include "history/errors.h"

namespace history::detail {

// "History <path>: <reason>".
[[noreturn]] void Refuse(const std::string& path, const std::string& reason);

// "History <path>: damaged (<what>)".
std::string DamageText(const std::string& path, const std::string& what);

// Why a history was moved away under a reader or a writer.
extern const char kMovedText[];

// SQLite's (extended) result code of `e`; SQLITE_OK for anything but a SQLite error.
int ErrorCode(const std::exception& e);
int ExtendedErrorCode(const std::exception& e);

// Raises the HistoryError `e` stands for, met in the history at `path` opened as `file`:
// DamagedError for a corrupt database, MovedError for one moved away.
[[noreturn]] void Raise(const std::exception& e, const std::string& path,
                        const std::optional<FileIdentity>& file);

}  // namespace history::detail
