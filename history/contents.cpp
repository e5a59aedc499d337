/*
 * Stores contents in the contents table and reads them back, through the statements in sql.h.
 * KeepIn hashes the bytes, skips the insert when that digest is already a key, and otherwise
 * stores them encoded. KeptIn fetches the stored form with a query chosen by schema version.
 * Decoded decodes that form and hashes the result again, so damage in a stored blob is caught when
 * it is read rather than passed on.
 */
#include "history/contents.h"

#include <SQLiteCpp/Statement.h>

#include "history/errors.h"
#include "history/failure.h"
#include "history/format.h"
#include "history/record_rows.h"
#include "history/sha256.h"
#include "history/sql.h"

namespace history::detail {

std::string KeepIn(SQLite::Database& db, std::string_view bytes) {
  // Refused before it is hashed or encoded.
  if (bytes.size() > kMaxContentBytes)
    throw HistoryError("a content of " + std::to_string(bytes.size()) +
                       " bytes is more than the history keeps");
  std::string sha256 = Sha256Hex(bytes);
  SQLite::Statement known(db, sql::kContentKnown);
  known.bind(1, sha256);
  // Identical bytes share one row: keeping the same content a second time returns the same digest
  // and inserts nothing.
  if (known.executeStep()) return sha256;
  const EncodedContent encoded = EncodeContent(bytes);
  SQLite::Statement insert(db, sql::kInsertContent);
  insert.bind(1, sha256);
  insert.bind(2, static_cast<std::int64_t>(bytes.size()));
  insert.bind(3, static_cast<int>(encoded.coding));
  insert.bind(4, encoded.data.data(), static_cast<int>(encoded.data.size()));
  insert.exec();
  return sha256;
}

std::optional<KeptContent> KeptIn(SQLite::Database& db, int version, std::string_view sha256) {
  SQLite::Statement query(db, sql::KeptContent(version));
  BindText(query, 1, sha256);
  if (!query.executeStep()) return std::nullopt;
  // The columns are decoded size, coding and data; a coding value outside the enum is rejected
  // later by DecodeContent as damage.
  const SQLite::Column data = query.getColumn(2);
  return KeptContent{std::string(sha256), query.getColumn(0).getInt64(),
                     static_cast<Coding>(query.getColumn(1).getInt()),
                     std::string(static_cast<const char*>(data.getBlob()),
                                 static_cast<std::size_t>(data.getBytes()))};
}

std::string Decoded(const KeptContent& kept, const std::string& path) {
  const std::string damaged =
      DamageText(path, "the content kept as " + kept.sha256 + " is damaged");
  std::string bytes;
  try {
    bytes = DecodeContent(kept.coding, kept.data, kept.bytes);
  } catch (const DamagedError& e) {
    throw DamagedError(damaged + ": " + e.what());
  }
  // Data can decode to the right size and still be altered; only the digest check shows the bytes
  // are the ones that were kept.
  if (Sha256Hex(bytes) != kept.sha256) throw DamagedError(damaged);
  return bytes;
}

std::optional<std::string> ContentIn(SQLite::Database& db, int version, const std::string& path,
                                     std::string_view sha256) {
  const std::optional<KeptContent> kept = KeptIn(db, version, sha256);
  if (!kept) return std::nullopt;
  return Decoded(*kept, path);
}

}  // namespace history::detail
