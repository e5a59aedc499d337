#pragma once
// The numbers that pass between the board library and its callers, named once: the reserved
// device index, the product family, the name buffer, the configuration block, the scan buffer
// and the identity calibration. Our board operations, our simulated library and the tests all
// take them from here.

#include <array>
#include <cstddef>
#include <cstdint>

namespace device {

// Passed before any device has been chosen; the library resolves it to a board of its own.
inline constexpr std::int32_t kReservedIndex = -3;
// GetDevices reports index n as bit n; only indexes 0 to 7 are listed.
inline constexpr int kListedDevices = 8;

// The boards calibrated here report ids with (id & kFamilyMask) == kFamilyId; the listing
// offers only the first kUsableIdCount of them, 0x8040 to 0x804F.
inline constexpr std::uint32_t kFamilyMask = 0xFEE0;
inline constexpr std::uint32_t kFamilyId = 0x8040;
inline constexpr std::uint32_t kUsableIdCount = 16;

// The start-up probe's test: the wider family, on the whole 32-bit id.
constexpr bool IsFamilyProductId(std::uint32_t productId) {
  return (productId & kFamilyMask) == kFamilyId;
}
// The listing's test: ids 0x8040 to 0x804F only.
constexpr bool IsUsableProductId(std::uint32_t productId) {
  return productId - kFamilyId < kUsableIdCount;
}

// QueryDeviceInfo's name buffer, in bytes.
inline constexpr std::uint32_t kNameBufferSize = 256;

// ADC_SetConfig's block: the range code in byte 0; bytes 18 and 20 are 0 and byte 19 is
// kConfigByte19Value once the block is initialised. The other bytes stay 0.
inline constexpr std::size_t kConfigBlockSize = 21;
inline constexpr std::uint8_t kConfigByte19Value = 40;
using ConfigBlockBytes = std::array<std::uint8_t, kConfigBlockSize>;

// ADC_GetScan's buffer, in 16-bit words; element 0 holds channel 0.
inline constexpr std::size_t kScanWords = 128;

// ADC_SetCal with this text clears the board's calibration: it then reports raw counts.
inline constexpr char kIdentityCal[] = ":1TO1:";

}  // namespace device
