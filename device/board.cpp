/*
 * Wraps the board library's calls for one board. A name query keeps the text up to its first NUL,
 * and the board found comes either from the reserved-index probe or from the listing. Calibration
 * support, the identity calibration, the configuration block and channel-0 scans then all go to
 * DeviceIndex, the block from the shared ConfigBlock.
 */
#include <array>
#include <cstdint>
#include <cstring>

#include "calib/ranges.h"
#include "device/board.h"
#include "device/korvex.h"

namespace device {

std::optional<BoardInfo> QueryBoardInfo(std::int32_t index) {
  // Zero-filled; nameSize goes in as the buffer's capacity and comes back as the length written.
  std::array<char, kNameBufferSize> name{};
  std::uint32_t nameSize = kNameBufferSize;
  BoardInfo info;
  const std::uint32_t status =
      QueryDeviceInfo(index, &info.productId, &nameSize, name.data(), nullptr, nullptr);
  if (status != 0 || nameSize > kNameBufferSize) return std::nullopt;
  // A name is text: a terminator counted in the size must not reach it.
  const void* nul = std::memchr(name.data(), '\0', nameSize);
  info.name.assign(
      name.data(),
      nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - name.data()) : nameSize);
  // Cut only when the buffer is full and has no terminator: 256 bytes without a NUL is cut, while
  // 10 bytes without one are kept whole and not cut.
  info.nameCut = nul == nullptr && nameSize == kNameBufferSize;
  return info;
}

bool Board::ProbeReservedIndex() {
  // DeviceIndex stays the reserved index even when the probe fails, so later calls still address
  // it.
  DeviceIndex = kReservedIndex;
  std::uint32_t productId = 0;
  const std::uint32_t status =
      QueryDeviceInfo(DeviceIndex, &productId, nullptr, nullptr, nullptr, nullptr);
  if (status != 0 || !IsFamilyProductId(productId)) return false;
  // The probe asks for the product id alone; the name comes from a second question, and the id
  // stays the one that was accepted.
  found_ = QueryInfo();
  found_.productId = productId;
  return true;
}

void Board::UseListedDevice(std::int32_t index, const BoardInfo& reported) {
  DeviceIndex = index;
  found_ = reported;
}

bool Board::CheckCalSupport() const {
  return ADC_QueryCal(DeviceIndex) == 0;
}

std::uint32_t Board::LoadIdentityCal() const {
  return ADC_SetCal(DeviceIndex, kIdentityCal);
}

void Board::InitConfigBlock() {
  ConfigBlock[18] = 0;
  ConfigBlock[20] = 0;
  ConfigBlock[19] = kConfigByte19Value;
}

std::uint32_t Board::ApplyInputMode(int rangeIndex, bool differential) {
  // Only byte 0 changes; bytes 18 to 20 go to the board as InitConfigBlock last left them.
  ConfigBlock[0] = calib::RangeCode(rangeIndex, differential);
  return SendConfigBlock();
}

std::uint32_t Board::SendConfigBlock() {
  std::uint32_t size = kConfigBlockSize;
  return ADC_SetConfig(DeviceIndex, ConfigBlock.data(), &size);
}

Reading Board::ReadChannel0() const {
  std::array<std::uint16_t, kScanWords> buffer{};
  Reading reading;
  reading.status = ADC_GetScan(DeviceIndex, buffer.data());
  // On a failed scan raw stays 0, so callers must look at status first.
  if (reading.status == 0) reading.raw = buffer[0];
  return reading;
}

BoardInfo Board::QueryInfo() const {
  // A board that does not answer gives product id 0 and an empty name.
  return QueryBoardInfo(DeviceIndex).value_or(BoardInfo{});
}

}  // namespace device
