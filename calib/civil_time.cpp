/*
 * Wraps the thread-safe calendar conversions of Windows and POSIX behind one interface: local and
 * UTC fields from a time_t, and UTC fields back to seconds.
 */
#include "calib/civil_time.h"

namespace calib {

std::tm LocalTime(std::time_t when) {
  std::tm fields{};
#ifdef _WIN32
  ::localtime_s(&fields, &when);
#else
  ::localtime_r(&when, &fields);
#endif
  return fields;
}

std::tm UtcTime(std::time_t when) {
  std::tm fields{};
#ifdef _WIN32
  ::gmtime_s(&fields, &when);
#else
  ::gmtime_r(&when, &fields);
#endif
  return fields;
}

// The fields are taken by copy because _mkgmtime and timegm normalise the struct they are given.
std::time_t UtcSeconds(std::tm fields) {
#ifdef _WIN32
  return ::_mkgmtime(&fields);
#else
  return ::timegm(&fields);
#endif
}

}  // namespace calib
