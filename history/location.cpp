#include "history/location.h"

#include <cstdlib>
#include <string>

#include "history/errors.h"

namespace history {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::string HistoryPath() {
  if (std::string named = Variable(kHistoryVariable); !named.empty()) return named;
#ifdef _WIN32
  // The user's own data on this machine, which no roaming profile carries elsewhere.
  const std::string local = Variable("LOCALAPPDATA");
  if (local.empty())
    throw HistoryError(std::string("History: neither ") + kHistoryVariable +
                       " nor LOCALAPPDATA is set");
  return local + "\\systemcal\\history.sqlite3";
#endif
  // XDG's base-directory rules ignore a relative XDG_DATA_HOME.
  std::string data = Variable("XDG_DATA_HOME");
  if (!data.starts_with('/')) {
    const std::string home = Variable("HOME");
    if (home.empty())
      throw HistoryError(std::string("History: neither ") + kHistoryVariable +
                         ", XDG_DATA_HOME nor HOME is set");
    data = home + "/.local/share";
  }
  return data + "/systemcal/history.sqlite3";
}

}  // namespace history
