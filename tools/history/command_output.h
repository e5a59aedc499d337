#pragma once
// What a command of systemcal-history gives back, and where one that prints as it reads
// writes.

#include <functional>
#include <string>
#include <string_view>

namespace history_cli {

struct Output {
  int status =
      0;  ///< 0 success; 1 unknown id, unreadable history or file, unwritable file; 2 usage
  std::string out;  ///< what goes to stdout
  std::string err;  ///< what goes to stderr
};

// Where a command that prints as it reads (list) writes its standard output, a piece at a
// time.
using Sink = std::function<void(std::string_view)>;

}  // namespace history_cli
