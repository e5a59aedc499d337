/*
 * Supplies what a record says about when, by whom and where: UTC times and due dates as text, the
 * operator and host from the system, and a random station id in UUID text form. The lab connection
 * comes from the environment before the stored setting.
 */
#include "history/station.h"

#ifndef _WIN32
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

#include "calib/civil_time.h"
#include "history/errors.h"

namespace history {

// history.h: beside who records and where rather than with the database, so that the wizard
// stamps its record without SQLite.
std::string UtcTime(std::time_t when) {
  const std::tm utc = calib::UtcTime(when);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Windows' own in station_identity_windows.cpp.
#ifndef _WIN32
Operator CurrentOperator() {
  const uid_t uid = ::getuid();
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  Operator who;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    who.login = found->pw_name;
    const std::string gecos = found->pw_gecos != nullptr ? found->pw_gecos : "";
    // The name is the GECOS field up to its first comma; with no comma, find gives npos and the
    // whole field is kept.
    who.name = gecos.substr(0, gecos.find(','));
  } else {
    // With no password entry the numeric uid serves as the login and the name stays empty.
    who.login = std::to_string(uid);
  }
  return who;
}

std::string HostName() {
  char name[256] = {};
  // One byte is held back, so the text still ends in a zero when gethostname fills the buffer.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string NewStationId() {
  std::array<unsigned char, 16> bytes{};
  for (std::size_t got = 0; got < bytes.size();) {
    // getrandom may return fewer bytes than asked, so the loop asks again for the rest; any
    // failure throws.
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) throw HistoryError("History: no random numbers for a station id");
    got += static_cast<std::size_t>(n);
  }
  return StationIdOf(bytes);
}
#endif

std::string StationIdOf(std::array<unsigned char, 16> bytes) {
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string id;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    // 16 bytes give 32 hex digits, split 8-4-4-4-12 by hyphens before bytes 4, 6, 8 and 10: 36
    // characters.
    if (k == 4 || k == 6 || k == 8 || k == 10) id += '-';
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", bytes[k]);
    id += hex;
  }
  return id;
}

std::optional<std::string> DueDate(const std::string& time, int days) {
  std::tm date{};
  if (std::sscanf(time.c_str(), "%4d-%2d-%2d", &date.tm_year, &date.tm_mon, &date.tm_mday) != 3)
    return std::nullopt;
  date.tm_year -= 1900;
  date.tm_mon -= 1;
  // Only the leading date is read. A time starting "YYYY-01-30" with 7 days gives tm_mon 0 and
  // tm_mday 37 for UtcSeconds.
  date.tm_mday += days;
  date.tm_hour = 12;  // midday: no leap second or zone moves the day
  const std::time_t when = calib::UtcSeconds(date);
  if (when == static_cast<std::time_t>(-1)) return std::nullopt;
  const std::tm utc = calib::UtcTime(when);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

std::string LabConnection(const StationSettings& station) {
  const char* named = std::getenv(kLabVariable);
  // A set, non-empty variable wins over the stored setting; an empty one counts as unset.
  if (named != nullptr && *named != '\0') return named;
  return station.lab;
}

}  // namespace history
