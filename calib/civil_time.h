#pragma once
// The calendar fields of a moment and back, in local time and in UTC, as each system offers
// them thread-safely.

#include <ctime>

namespace calib {

std::tm LocalTime(std::time_t when);
std::tm UtcTime(std::time_t when);
// The moment of UTC calendar fields (timegm); -1 when they cannot be one.
std::time_t UtcSeconds(std::tm fields);

}  // namespace calib
