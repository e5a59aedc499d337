#pragma once
// The contents table: each content kept once under its SHA-256, coded (content_codec.h), and
// checked against that digest whenever it is read back.

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>
#include <string_view>

#include "history/content_codec.h"

namespace history::detail {

// Keeps `bytes` unless a content of their SHA-256 is kept already, inside the caller's
// transaction; their SHA-256. HistoryError for more than kMaxContentBytes.
std::string KeepIn(SQLite::Database& db, std::string_view bytes);

// The content kept under `sha256`, as it is kept; none when there is none.
std::optional<KeptContent> KeptIn(SQLite::Database& db, int version, std::string_view sha256);

// The bytes of `kept`, checked against its SHA-256; DamagedError, naming the history at `path`,
// when they do not match or do not decode.
std::string Decoded(const KeptContent& kept, const std::string& path);

// KeptIn, then Decoded.
std::optional<std::string> ContentIn(SQLite::Database& db, int version, const std::string& path,
                                     std::string_view sha256);

}  // namespace history::detail
