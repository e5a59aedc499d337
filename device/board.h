#pragma once
// Our layer over the board library: which board to talk to, the device listing, calibration
// support, the configuration block and the channel-0 reading. Every call passes DeviceIndex.

#include <array>
#include <cstdint>
#include <string>

#include "device/korvex_protocol.h"

namespace device {

struct DeviceListEntry {
  std::string
      label;  ///< "i: name", "i: name <not for this sample>", "i: <no device at this index>"
  bool usable = false;
};

struct DeviceListing {
  std::array<DeviceListEntry, kListedDevices> rows;
  bool anyUsable = false;
};

// Indexes 0 to 7 as the library reports them; usable rows have product ids 0x8040 to 0x804F.
DeviceListing ListDevices();

struct Reading {
  std::uint32_t status = 0;  ///< the library's status; raw is meaningful only when it is 0
  std::uint16_t raw = 0;
};

// What the library reports of a board: nothing (0 and an empty name) when it does not answer
// or answers with a name larger than its buffer.
struct BoardInfo {
  std::uint32_t productId = 0;
  std::string name;  ///< up to its first NUL; empty where the library gives none
};

class Board {
 public:
  // Sets DeviceIndex to the reserved index and asks it for a board of the family.
  bool ProbeReservedIndex();
  bool CheckCalSupport() const;
  // ":1TO1:": from here on the board reports raw counts. Returns the library's status: a board
  // that refused keeps the calibration it had, and its readings are not raw.
  std::uint32_t LoadIdentityCal() const;
  // Bytes 18 to 20 of the block; nothing is sent.
  void InitConfigBlock();
  // Byte 0 = RangeCode, then the whole block goes to the board. Returns the library's status:
  // a board that refused still measures in the range and mode it had.
  std::uint32_t ApplyInputMode(int rangeIndex, bool differential);
  Reading ReadChannel0() const;
  BoardInfo QueryInfo() const;

  std::int32_t DeviceIndex = kReservedIndex;
  ConfigBlockBytes ConfigBlock{};
};

}  // namespace device
