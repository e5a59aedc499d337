// Reaches for the board library's interface: only device/ and what stands in for the library may.
#include "device/korvex.h"

unsigned Devices() {
  return GetDevices();
}
