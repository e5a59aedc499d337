#include "lab/connection_string.h"

#include <libpq-fe.h>

#include <cctype>
#include <memory>
#include <set>
#include <string_view>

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

}  // namespace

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
    if ((key == "password" || key == "sslpassword") && o->val != nullptr && *o->val != '\0')
      throw LabError(
          "the lab's connection string holds a password (" + std::string(key) +
          "), which would be kept in the history and shown: leave it out, and keep the "
          "password in ~/.pgpass (or the file PGPASSFILE names), or log in with a client "
          "certificate (sslcert and sslkey), peer or GSSAPI authentication instead");
  }
}

}  // namespace lab
