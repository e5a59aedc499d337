// Prints the probe's answer and the device listing of whatever board library was loaded.

#include <iostream>

#include "device/board.h"

int main() {
  device::Board board;
  std::cout << "probe: " << (board.ProbeReservedIndex() ? "accepted" : "refused") << "\n";
  const device::DeviceListing listing = device::ListDevices();
  for (const device::DeviceListEntry& row : listing.rows) {
    std::cout << row.label << (row.usable ? "" : " [unusable]") << "\n";
  }
  std::cout << "any usable: " << (listing.anyUsable ? "yes" : "no") << "\n";
  return 0;
}
