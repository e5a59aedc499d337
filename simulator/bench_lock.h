#pragma once
// korvex-bench's exclusive hold on a bench file from before it reads the bench until after it
// has written the change, so that two changes made at once both land.

#include <string>

#include "calib/file_descriptor.h"

namespace korvex_sim {

class BenchLock {
 public:
  // Blocks until the lock is held: an flock on the lock file beside the bench (".NAME.lock",
  // made when missing and kept), or, where that folder is closed so that no lock file can be
  // made, on the bench file itself, which the writer then writes in place. A symbolic link is
  // followed, as the writer follows it. BenchFileError when neither can be locked.
  explicit BenchLock(const std::string& benchPath);

 private:
  bool LockBenchItself(const std::string& bench);

  calib::FileDescriptor file_;  ///< closing it releases the lock
};

// ".NAME.lock" in the folder of `benchPath`.
std::string LockFileFor(const std::string& benchPath);

}  // namespace korvex_sim
