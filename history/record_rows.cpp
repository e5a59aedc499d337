#include "history/record_rows.h"

namespace history::detail {
namespace {

constexpr char kCommonColumns[] =
    "SELECT r.id, r.time, r.version, r.board_index, r.product_id, r.board_name, r.range_index,"
    " r.range_caption, r.differential, r.offset_expected, r.offset_observed, r.gain_expected,"
    " r.gain_observed, r.cal_offset, r.cal_gain, r.file, r.sha256, r.replaced_sha256, c.bytes";
constexpr char kVersion3Columns[] =
    ", r.station_id, r.station_name, r.operator_login, r.operator_name, r.reference,"
    " r.board_name_cut, r.offset_count, r.offset_as_found, r.offset_as_left, r.gain_count,"
    " r.gain_as_found, r.gain_as_left, r.replaced_mode, r.as_found_sha256, r.as_found_source,"
    " r.due, r.chain, r.digest";
constexpr char kUnknownBeforeVersion3[] =
    ", '', '', '', '', '', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, '', ''";
constexpr char kFrom[] = " FROM runs r LEFT JOIN contents c ON c.sha256 = r.replaced_sha256";

template <typename Value>
std::optional<Value> Maybe(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  if constexpr (std::is_floating_point_v<Value>)
    return column.getDouble();
  else if constexpr (std::is_integral_v<Value>)
    return static_cast<Value>(column.getInt64());
  else
    return column.getString();
}

template <typename Value>
void BindMaybe(SQLite::Statement& statement, int index, const std::optional<Value>& value) {
  if (!value)
    statement.bind(index);
  else if constexpr (std::is_floating_point_v<Value>)
    statement.bind(index, *value);
  else if constexpr (std::is_integral_v<Value>)
    statement.bind(index, static_cast<std::int64_t>(*value));
  else
    BindText(statement, index, *value);
}

}  // namespace

void BindText(SQLite::Statement& statement, int index, std::string_view text) {
  statement.bind(index, std::string(text));
}

std::string RecordQuery(int version) {
  return std::string(kCommonColumns) + (version >= 3 ? kVersion3Columns : kUnknownBeforeVersion3) +
         kFrom;
}

Record ReadRecord(SQLite::Statement& row) {
  Record r;
  r.id = row.getColumn(0).getInt64();
  r.time = row.getColumn(1).getString();
  r.version = row.getColumn(2).getString();
  r.boardIndex = row.getColumn(3).getInt();
  r.productId = static_cast<std::uint32_t>(row.getColumn(4).getInt64());
  r.boardName = row.getColumn(5).getString();
  r.rangeIndex = row.getColumn(6).getInt();
  r.rangeCaption = row.getColumn(7).getString();
  r.differential = row.getColumn(8).getInt() != 0;
  r.offsetExpected = row.getColumn(9).getString();
  r.offsetObserved = row.getColumn(10).getString();
  r.gainExpected = row.getColumn(11).getString();
  r.gainObserved = row.getColumn(12).getString();
  r.calOffset = row.getColumn(13).getDouble();
  r.calGain = row.getColumn(14).getDouble();
  r.file = row.getColumn(15).getString();
  r.sha256 = row.getColumn(16).getString();
  if (!row.getColumn(17).isNull())
    r.replaced = Replaced{row.getColumn(17).getString(), row.getColumn(18).getInt64(),
                          Maybe<std::uint32_t>(row.getColumn(31))};
  r.stationId = row.getColumn(19).getString();
  r.stationName = row.getColumn(20).getString();
  r.operatorLogin = row.getColumn(21).getString();
  r.operatorName = row.getColumn(22).getString();
  r.reference = row.getColumn(23).getString();
  r.boardNameCut = row.getColumn(24).getInt() != 0;
  r.offsetCount = Maybe<std::uint16_t>(row.getColumn(25));
  r.offsetAsFound = Maybe<double>(row.getColumn(26));
  r.offsetAsLeft = Maybe<double>(row.getColumn(27));
  r.gainCount = Maybe<std::uint16_t>(row.getColumn(28));
  r.gainAsFound = Maybe<double>(row.getColumn(29));
  r.gainAsLeft = Maybe<double>(row.getColumn(30));
  if (!row.getColumn(32).isNull())
    r.asFound = AsFoundTable{row.getColumn(32).getString(), row.getColumn(33).getString()};
  r.due = Maybe<std::string>(row.getColumn(34));
  r.chain = row.getColumn(35).getString();
  r.digest = row.getColumn(36).getString();
  return r;
}

void InsertRecord(SQLite::Database& db, const Record& r, const std::string& digest) {
  SQLite::Statement insert(
      db,
      "INSERT INTO runs (id, time, version, board_index, product_id, board_name, range_index,"
      " range_caption, differential, offset_expected, offset_observed, gain_expected,"
      " gain_observed, cal_offset, cal_gain, file, sha256, replaced_sha256, station_id,"
      " station_name, operator_login, operator_name, reference, board_name_cut, offset_count,"
      " offset_as_found, offset_as_left, gain_count, gain_as_found, gain_as_left, replaced_mode,"
      " as_found_sha256, as_found_source, due, digest, chain)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
      " ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, r.id);
  BindText(insert, 2, r.time);
  BindText(insert, 3, r.version);
  insert.bind(4, r.boardIndex);
  insert.bind(5, static_cast<std::int64_t>(r.productId));
  BindText(insert, 6, r.boardName);
  insert.bind(7, r.rangeIndex);
  BindText(insert, 8, r.rangeCaption);
  insert.bind(9, r.differential ? 1 : 0);
  BindText(insert, 10, r.offsetExpected);
  BindText(insert, 11, r.offsetObserved);
  BindText(insert, 12, r.gainExpected);
  BindText(insert, 13, r.gainObserved);
  insert.bind(14, r.calOffset);
  insert.bind(15, r.calGain);
  BindText(insert, 16, r.file);
  BindText(insert, 17, r.sha256);
  BindMaybe(insert, 18, r.replaced ? std::optional(r.replaced->sha256) : std::nullopt);
  BindText(insert, 19, r.stationId);
  BindText(insert, 20, r.stationName);
  BindText(insert, 21, r.operatorLogin);
  BindText(insert, 22, r.operatorName);
  BindText(insert, 23, r.reference);
  insert.bind(24, r.boardNameCut ? 1 : 0);
  BindMaybe(insert, 25, r.offsetCount);
  BindMaybe(insert, 26, r.offsetAsFound);
  BindMaybe(insert, 27, r.offsetAsLeft);
  BindMaybe(insert, 28, r.gainCount);
  BindMaybe(insert, 29, r.gainAsFound);
  BindMaybe(insert, 30, r.gainAsLeft);
  BindMaybe(insert, 31, r.replaced ? r.replaced->mode : std::nullopt);
  BindMaybe(insert, 32, r.asFound ? std::optional(r.asFound->sha256) : std::nullopt);
  BindMaybe(insert, 33, r.asFound ? std::optional(r.asFound->source) : std::nullopt);
  BindMaybe(insert, 34, r.due);
  BindText(insert, 35, digest);
  BindText(insert, 36, r.chain);
  insert.exec();
}

}  // namespace history::detail
