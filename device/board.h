#pragma once
// Our layer over the board library: which board to talk to, the device listing, calibration
// support, the configuration block and the channel-0 reading. Every call passes DeviceIndex.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "device/korvex_protocol.h"

namespace device {

// What the library reports of a board: its product id and name.
struct BoardInfo {
  std::uint32_t productId = 0;
  std::string name;  ///< up to its first NUL; empty where the library gives none
  /// The name filled the whole name buffer without a terminator: the board's own may be longer,
  /// and only its first kNameBufferSize bytes were kept.
  bool nameCut = false;
};

// Asks board `index` for its product id and name (QueryDeviceInfo with a fresh name buffer of
// kNameBufferSize bytes). Nothing when it does not answer, or answers with a name size larger
// than the buffer, which leaves the answer untrustworthy.
std::optional<BoardInfo> QueryBoardInfo(std::int32_t index);

struct DeviceListEntry {
  std::string
      label;  ///< "i: name", "i: name <not for this sample>", "i: <no device at this index>"
  bool usable = false;
  BoardInfo reported;  ///< what the index reported; nothing where it did not answer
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

class Board {
 public:
  // Sets DeviceIndex to the reserved index and asks it for a board of the family. A board it
  // accepts is asked its name once, and becomes the board found.
  bool ProbeReservedIndex();
  // The index the user chose from the listing, with what it reported there: the board found.
  void UseListedDevice(std::int32_t index, const BoardInfo& reported);
  // What the board reported when it was found: by the probe (its product id, and the name it
  // gave right after) or in the listing the user chose it from. A board that stops answering
  // later is still known by it.
  const BoardInfo& Found() const { return found_; }
  bool CheckCalSupport() const;
  // ":1TO1:": from here on the board reports raw counts. Returns the library's status: a board
  // that refused keeps the calibration it had, and its readings are not raw.
  std::uint32_t LoadIdentityCal() const;
  // Bytes 18 to 20 of the block; nothing is sent.
  void InitConfigBlock();
  // Byte 0 = RangeCode, then the whole block goes to the board. Returns the library's status:
  // a board that refused still measures in the range and mode it had.
  std::uint32_t ApplyInputMode(int rangeIndex, bool differential);
  // The whole block as it stands goes to the board, nothing in it changed; the library's status.
  std::uint32_t SendConfigBlock();
  Reading ReadChannel0() const;
  // What the board reports now; nothing (0 and an empty name) when it does not answer.
  BoardInfo QueryInfo() const;

  std::int32_t DeviceIndex = kReservedIndex;
  ConfigBlockBytes ConfigBlock{};

 private:
  BoardInfo found_;
};

}  // namespace device
