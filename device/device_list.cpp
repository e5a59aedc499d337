#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "device/board.h"
#include "device/korvex.h"

namespace device {

namespace {

// A query that failed (leaving id and name undefined), or a name size beyond the buffer, means
// the answer cannot be trusted.
DeviceListEntry ListRow(int index, bool present) {
  const std::string prefix = std::to_string(index) + ": ";
  if (!present) return {prefix + "<no device at this index>", false, {}};

  std::optional<BoardInfo> reported = QueryBoardInfo(index);
  if (!reported) return {prefix + "<device did not answer>", false, {}};
  const bool usable = IsUsableProductId(reported->productId);
  std::string label = prefix + reported->name;
  if (!usable) label += " <not for this sample>";
  return {std::move(label), usable, std::move(*reported)};
}

}  // namespace

DeviceListing ListDevices() {
  DeviceListing listing;
  const std::uint32_t mask = GetDevices();
  for (int i = 0; i < kListedDevices; ++i) {
    listing.rows[i] = ListRow(i, ((mask >> i) & 1u) != 0);
    listing.anyUsable = listing.anyUsable || listing.rows[i].usable;
  }
  return listing;
}

}  // namespace device
