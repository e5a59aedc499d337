// Who and where on Windows: the login (GetUserNameW) and, where the account has one, the
// display name; the host's own name as gethostname gives it on Linux (the DNS host name,
// without the domain); random bytes from the system's generator.

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
#define SECURITY_WIN32
#include <secext.h>

#include <array>

#include "calib/open_file.h"
#include "history/history.h"
#include "history/station.h"

namespace history {

Operator CurrentOperator() {
  Operator who;
  std::array<wchar_t, 257> login{};
  DWORD size = login.size();
  if (::GetUserNameW(login.data(), &size) && size > 0)
    who.login = calib::Utf8Path(std::wstring(login.data(), size - 1));
  // A local account without a full name has no display name; the field then stays empty.
  std::array<wchar_t, 1024> display{};
  ULONG displaySize = display.size();
  if (::GetUserNameExW(NameDisplay, display.data(), &displaySize) && displaySize > 0)
    who.name = calib::Utf8Path(std::wstring(display.data(), displaySize));
  return who;
}

std::string HostName() {
  std::array<wchar_t, 256> name{};
  DWORD size = name.size();
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return {};
  return calib::Utf8Path(std::wstring(name.data(), size));
}

std::string NewStationId() {
  std::array<unsigned char, 16> bytes{};
  if (!BCRYPT_SUCCESS(
          ::BCryptGenRandom(nullptr, bytes.data(), bytes.size(), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw HistoryError("History: no random numbers for a station id");
  return StationIdOf(bytes);
}

}  // namespace history
