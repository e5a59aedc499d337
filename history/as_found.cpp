/*
 * Works out a run's as-found and as-left voltages at its offset and gain counts. AsFoundAndLeft
 * first checks the range index and the table size. It then asks TableFound for the table in use
 * before the run. Each count's entry is read from the run's table and, when an earlier table was
 * found, from that one as well, and both are turned into volts through the run's range.
 */
#include "history/as_found.h"

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <utility>

#include "calib/cal_file.h"
#include "calib/ranges.h"
#include "history/contents.h"
#include "history/format.h"
#include "history/record_rows.h"
#include "history/sql.h"

namespace history::detail {
namespace {

std::optional<std::pair<AsFoundTable, std::string>> TableFound(
    SQLite::Database& db, const std::string& path, const RunToRecord& run,
    const std::optional<Replaced>& replaced, std::optional<std::string_view> replacedBytes) {
  // The replaced file's bytes are used only when they are exactly a calibration file's size.
  // Otherwise the earlier record that kPreviousTable selects for this product id, board name,
  // board index, range and input mode supplies the hash of the stored content.
  if (replaced && replacedBytes && replacedBytes->size() == calib::kCalFileBytes)
    return std::pair{AsFoundTable{replaced->sha256, kAsFoundReplaced}, std::string(*replacedBytes)};
  SQLite::Statement previous(db, sql::kPreviousTable);
  previous.bind(1, static_cast<std::int64_t>(run.board.productId));
  BindText(previous, 2, run.board.name);
  previous.bind(3, run.board.index);
  previous.bind(4, run.rangeIndex);
  previous.bind(5, run.differential ? 1 : 0);
  // No earlier record, or stored content that is missing or of another size, gives no as-found
  // table at all rather than a partial one.
  if (!previous.executeStep()) return std::nullopt;
  const std::string sha256 = previous.getColumn(0).getString();
  std::optional<std::string> table = ContentIn(db, kSchemaVersion, path, sha256);
  if (!table || table->size() != calib::kCalFileBytes) return std::nullopt;
  return std::pair{AsFoundTable{sha256, kAsFoundPrevious}, std::move(*table)};
}

// What the chain reports at raw count `count` through `table`, in volts.
double VoltsAt(const calib::RangeParams& range, std::string_view table, std::uint16_t count) {
  // Entries are two bytes each, low byte first. Count 3 reads bytes 6 and 7, and bytes 0x34 then
  // 0x12 give entry 0x1234. Both tables are size-checked against kCalFileBytes before any call
  // reaches here.
  const std::size_t at = std::size_t{count} * 2;
  const auto entry = static_cast<std::uint16_t>(static_cast<unsigned char>(table[at]) |
                                                static_cast<unsigned char>(table[at + 1]) << 8);
  return calib::CountsToVolts(range, entry);
}

}  // namespace

PointsFound AsFoundAndLeft(SQLite::Database& db, const std::string& path, const RunToRecord& run,
                           std::string_view table, const std::optional<Replaced>& replaced,
                           std::optional<std::string_view> replacedBytes) {
  PointsFound points;
  // An out-of-range index, or a table of any other size, returns every field empty.
  if (run.rangeIndex < 0 || run.rangeIndex >= calib::kRangeCount ||
      table.size() != calib::kCalFileBytes)
    return points;
  const calib::RangeParams range = calib::RangeParamsFor(run.rangeIndex);
  const auto found = TableFound(db, path, run, replaced, replacedBytes);
  if (found) points.asFound = found->first;
  const auto fill = [&](const std::optional<std::uint16_t>& count, std::optional<double>& asFound,
                        std::optional<double>& asLeft) {
    // A point without a raw count leaves both of its values empty. asFound also stays empty when
    // no earlier table was found.
    if (!count) return;
    asLeft = VoltsAt(range, table, *count);
    if (found) asFound = VoltsAt(range, found->second, *count);
  };
  fill(run.offset.count, points.offsetAsFound, points.offsetAsLeft);
  fill(run.gain.count, points.gainAsFound, points.gainAsLeft);
  return points;
}

}  // namespace history::detail
