// The six operations with C linkage. Nothing may escape into a C caller: anything thrown inside
// becomes a status.

#include "device/korvex.h"
#include "simulator/simulated_library.h"
#include "simulator/status.h"

namespace {

// Runs one library operation and turns any exception into kStatusInternal, since nothing thrown
// may cross into a C caller. Such an exception could be an allocation failure while building a
// calibration table or string.
template <typename Call>
std::uint32_t Guarded(Call call) {
  try {
    return call(korvex_sim::SimulatedLibrary::Instance());
  } catch (...) {
    return korvex_sim::kStatusInternal;
  }
}

}  // namespace

extern "C" {

// This is not wrapped in Guarded because its result is a bitmask of present boards, not a status.
// A failure reports an empty mask rather than 7, which would read as boards 0, 1 and 2.
std::uint32_t GetDevices() {
  try {
    return korvex_sim::SimulatedLibrary::Instance().GetDevices();
  } catch (...) {
    return 0;  // no devices
  }
}

// The two reserved pointers are accepted and ignored.
std::uint32_t QueryDeviceInfo(std::int32_t deviceIndex, std::uint32_t* productId,
                              std::uint32_t* nameSize, char* name, void* /*reserved1*/,
                              void* /*reserved2*/) {
  return Guarded([&](auto& library) {
    return library.QueryDeviceInfo(deviceIndex, productId, nameSize, name);
  });
}

std::uint32_t ADC_QueryCal(std::int32_t deviceIndex) {
  return Guarded([&](auto& library) { return library.QueryCal(deviceIndex); });
}

std::uint32_t ADC_SetCal(std::int32_t deviceIndex, const char* calFileName) {
  return Guarded([&](auto& library) { return library.SetCal(deviceIndex, calFileName); });
}

std::uint32_t ADC_SetConfig(std::int32_t deviceIndex, std::uint8_t* configBlock,
                            std::uint32_t* configBlockSize) {
  return Guarded(
      [&](auto& library) { return library.SetConfig(deviceIndex, configBlock, configBlockSize); });
}

// The library writes only buffer[0].
std::uint32_t ADC_GetScan(std::int32_t deviceIndex, std::uint16_t* buffer) {
  return Guarded([&](auto& library) { return library.GetScan(deviceIndex, buffer); });
}

}  // extern "C"
