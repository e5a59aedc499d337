#pragma once
// The six operations of the board library, as it exports them. The library is linked by name
// (libkorvex.so), so a real one with this interface takes the place of our simulated one at
// load time. Statuses: 0 is success, anything else an error code of the library's.

#include <cstdint>

extern "C" {

// Bit n set: a device is present at index n.
std::uint32_t GetDevices();

// productId is filled in on success; nameSize is in: the capacity of name, out: the length
// written. nameSize and name may be null; the last two are always null here.
std::uint32_t QueryDeviceInfo(std::int32_t deviceIndex, std::uint32_t* productId,
                              std::uint32_t* nameSize, char* name, void* reserved1,
                              void* reserved2);

// 0 when the board supports calibration.
std::uint32_t ADC_QueryCal(std::int32_t deviceIndex);

// ":1TO1:" clears the board's calibration; any other text names a calibration file.
std::uint32_t ADC_SetCal(std::int32_t deviceIndex, const char* calFileName);

// The configuration block and a pointer to its size (21).
std::uint32_t ADC_SetConfig(std::int32_t deviceIndex, std::uint8_t* configBlock,
                            std::uint32_t* configBlockSize);

// On success element 0 of the buffer (room for 128 words) holds channel 0's count.
std::uint32_t ADC_GetScan(std::int32_t deviceIndex, std::uint16_t* buffer);
}
