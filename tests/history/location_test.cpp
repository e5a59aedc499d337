// Where the history lives, from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "history/history.h"
#include "history/location.h"

namespace history {
namespace {

// Saves a variable's value at construction and puts it back, or unsets it, when destroyed, so the
// test's changes do not outlast it. name_ is kept as a pointer, so the name passed in must outlive
// the object.
class Environment {
 public:
  explicit Environment(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
  }
  ~Environment() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // A null value unsets the variable rather than setting it empty.
  void Set(const char* value) {
    if (value)
      ::setenv(name_, value, 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(HistoryPath, FromTheVariablesInTheirOrder) {
  struct Case {
    const char* history;
    const char* dataHome;
    const char* home;
    const char* expected;  ///< nullptr: no place at all
  };
  // The history variable comes first, even when relative. An empty or relative XDG_DATA_HOME falls
  // through to HOME/.local/share. With none of the three set, the result is an error.
  const Case cases[] = {
      {"/lab/cal.sqlite3", "/data", "/home/u", "/lab/cal.sqlite3"},
      {"relative.sqlite3", nullptr, nullptr, "relative.sqlite3"},
      {"", "/data", "/home/u", "/data/systemcal/history.sqlite3"},
      {nullptr, "/data", "/home/u", "/data/systemcal/history.sqlite3"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/systemcal/history.sqlite3"},
      {nullptr, "", "/home/u", "/home/u/.local/share/systemcal/history.sqlite3"},
      // A relative XDG_DATA_HOME is ignored, as XDG's base-directory rules say.
      {nullptr, "data", "/home/u", "/home/u/.local/share/systemcal/history.sqlite3"},
      {nullptr, nullptr, nullptr, nullptr},
  };
  // The three guards restore the environment when the test ends, whichever case ran last.
  Environment history(kHistoryVariable), dataHome("XDG_DATA_HOME"), home("HOME");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.history ? c.history : "-") + " " + (c.dataHome ? c.dataHome : "-") +
                 " " + (c.home ? c.home : "-"));
    history.Set(c.history);
    dataHome.Set(c.dataHome);
    home.Set(c.home);
    if (c.expected)
      EXPECT_EQ(HistoryPath(), c.expected);
    else
      EXPECT_THROW(HistoryPath(), HistoryError);
  }
}

}  // namespace
}  // namespace history
