#pragma once
// Follows the bench file named by KORVEX_BENCH: notices when the variable or the file changes
// and reads the new bench, or the built-in default when the variable is unset.

#include <sys/types.h>
#include <cstdint>

#include <ctime>
#include <optional>
#include <string>

#include "simulator/bench.h"

namespace korvex_sim {

class BenchSource {
 public:
  // A new bench when the source changed since the last look and could be read; nothing when it
  // is unchanged or cannot be read. A file that cannot be read is reported on stderr once per
  // change, and the caller keeps the bench it has.
  std::optional<BenchConfig> Poll();
  // The next Poll reads the source whether it changed or not.
  void Forget() { known_ = false; }

 private:
  // What stat says of the file; equal stamps mostly mean an unchanged file.
  struct Stamp {
    bool exists = false;
    std::uint64_t device = 0;  // the volume on Windows
    std::uint64_t inode = 0;   // the file index on Windows
    std::int64_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Stamp& other) const;
  };
  static Stamp StampOf(const std::string& path);
  // Whether a file replaced just now could carry the same stamp: a freed inode is soon given
  // out again, and file times may be as coarse as the kernel's tick.
  static bool Recent(const Stamp& stamp);
  std::optional<BenchConfig> Read(const std::string& path);

  bool known_ = false;
  std::string path_;  ///< empty: the variable is unset and the default bench serves
  Stamp stamp_;
  bool recent_ = false;  ///< stamp_ is recent: compare the text too
  std::string text_;     ///< the text last read
};

}  // namespace korvex_sim
