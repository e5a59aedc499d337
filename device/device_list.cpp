#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "device/board.h"
#include "device/korvex.h"

namespace device {

namespace {

// The library fills at most the capacity it is given; a name size beyond it, or a query that
// failed (leaving id and name undefined), means the answer cannot be trusted.
DeviceListEntry ListRow(int index, bool present) {
  const std::string prefix = std::to_string(index) + ": ";
  if (!present) return {prefix + "<no device at this index>", false};

  std::array<char, kNameBufferSize> name{};
  std::uint32_t nameSize = kNameBufferSize;
  std::uint32_t productId = 0;
  const std::uint32_t status =
      QueryDeviceInfo(index, &productId, &nameSize, name.data(), nullptr, nullptr);
  if (status != 0 || nameSize > kNameBufferSize) return {prefix + "<device did not answer>", false};

  // A name is text: a terminator counted in the size must not reach the label.
  const void* nul = std::memchr(name.data(), '\0', nameSize);
  const std::size_t length =
      nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - name.data()) : nameSize;
  const bool usable = IsUsableProductId(productId);
  std::string label = prefix + std::string(name.data(), length);
  if (!usable) label += " <not for this sample>";
  return {std::move(label), usable};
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
