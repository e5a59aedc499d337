#include "lab/connection_string.h"

#include <libpq-fe.h>

#include <arpa/inet.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "lab/lab_error.h"

namespace lab {
namespace {

struct FreeOptions {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, FreeOptions>;

// libpq's key words: the only quoted words of its messages that are certainly no secret.
const std::set<std::string, std::less<>>& KeyWords() {
  static const std::set<std::string, std::less<>> words = [] {
    std::set<std::string, std::less<>> names;
    const Options defaults(PQconndefaults());
    for (const PQconninfoOption* o = defaults.get(); o != nullptr && o->keyword != nullptr; ++o)
      names.insert(o->keyword);
    return names;
  }();
  return words;
}

// libpq's reason, with every quoted part that is not a key word or a sign left out: a message
// about a URI quotes the whole URI, password and all.
std::string WithoutQuotedText(std::string_view reason) {
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
    reason.remove_suffix(1);
  std::string text;
  for (std::size_t at = 0; at < reason.size();) {
    const std::size_t open = reason.find('"', at);
    const std::size_t close = open == std::string_view::npos ? open : reason.find('"', open + 1);
    if (close == std::string_view::npos) {
      text += reason.substr(at);
      break;
    }
    const std::string_view quoted = reason.substr(open + 1, close - open - 1);
    const bool sign = quoted.size() == 1 && std::ispunct(static_cast<unsigned char>(quoted[0]));
    const bool shown = sign || KeyWords().count(quoted) != 0;
    text += reason.substr(at, open - at);
    text += shown ? "\"" + std::string(quoted) + "\"" : std::string("\"...\"");
    at = close + 1;
  }
  return text;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = list.find(',', at);
    items.push_back(list.substr(at, comma - at));
    if (comma == std::string::npos) return items;
    at = comma + 1;
  }
}

// A host libpq reaches on this machine: a socket's folder (or abstract name), localhost, or a
// loopback address.
bool OnThisMachine(const std::string& host) {
  if (host.empty() || host[0] == '/' || host[0] == '@' || host == "localhost") return true;
  unsigned char address[16];
  if (::inet_pton(AF_INET, host.c_str(), address) == 1) return address[0] == 127;
  if (::inet_pton(AF_INET6, host.c_str(), address) == 1) {
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(address, loopback, sizeof loopback) == 0;
  }
  return false;
}

std::optional<std::string> Given(const char* value) {
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

LibpqEnvironment CurrentLibpqEnvironment() {
  return {Given(std::getenv("PGHOST")), Given(std::getenv("PGHOSTADDR")),
          Given(std::getenv("PGSSLMODE"))};
}

SslChoice ChooseSsl(const std::string& connection, const LibpqEnvironment& environment) {
  char* error = nullptr;
  const Options options(PQconninfoParse(connection.c_str(), &error));
  PQfreemem(error);
  if (!options) return {};
  std::optional<std::string> host, hostaddr, sslmode, service;
  for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
    if (o->val == nullptr || *o->val == '\0') continue;
    const std::string_view key = o->keyword;
    if (key == "host") host = o->val;
    if (key == "hostaddr") hostaddr = o->val;
    if (key == "sslmode") sslmode = o->val;
    if (key == "service") service = o->val;
  }
  // A service's file is the lab administrator's own setting, its sslmode with it.
  if (service) return {};
  if (!host) host = environment.host;
  if (!hostaddr) hostaddr = environment.hostaddr;
  if (!sslmode) sslmode = environment.sslmode;
  // Where an address is given, libpq goes there; the host's name then only names it.
  std::vector<std::string> reached = hostaddr ? Split(*hostaddr) : Split(host.value_or(""));
  if (hostaddr && host) {
    const std::vector<std::string> names = Split(*host);
    for (std::size_t k = 0; k < reached.size(); ++k)
      if (reached[k].empty() && k < names.size()) reached[k] = names[k];
  }
  std::string beyond;
  for (const std::string& h : reached)
    if (!OnThisMachine(h)) {
      beyond = h;
      break;
    }
  if (beyond.empty()) return {};
  if (!sslmode) return {"verify-full", {}};
  if (*sslmode == "verify-full") return {};
  return {{},
          "the lab at " + beyond + " is reached with sslmode=" + *sslmode +
              ", which does not prove that the server is the lab's: set sslmode=verify-full "
              "and give the lab's certificate authority with sslrootcert=FILE"};
}

void CheckConnectionString(const std::string& connection) {
  char* error = nullptr;
  const Options options(PQconninfoParse(connection.c_str(), &error));
  if (!options) {
    const std::string reason = error != nullptr ? WithoutQuotedText(error) : "out of memory";
    PQfreemem(error);
    throw LabError("the lab's connection string cannot be read: " + reason);
  }
  for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
    const std::string_view key = o->keyword;
    // Present at all, even empty: libpq keeps the last of a key given twice, so that
    // "password=SEKRIT password=" would hide the first from a check of the value alone.
    if ((key == "password" || key == "sslpassword") && o->val != nullptr)
      throw LabError(
          "the lab's connection string holds a password (" + std::string(key) +
          "), which would be kept in the history and shown: leave it out, and keep the "
          "password in ~/.pgpass (or the file PGPASSFILE names), or log in with a client "
          "certificate (sslcert and sslkey), peer or GSSAPI authentication instead");
  }
}

}  // namespace lab
