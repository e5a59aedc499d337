#pragma once
// Whether two names lead to one file: what a tool checks before it writes a file named from
// outside, so that it never writes over the file it reads, or over the calibration history.

#include <sys/stat.h>

#include <string>

namespace calib {

// Both lead to one existing file: the same device and inode, links followed.
bool SameFile(const std::string& a, const std::string& b);
bool SameFile(const struct stat& file, const std::string& other);

// Both name one entry of one folder (the folders compared as files), whether it exists yet or
// not.
bool SameEntry(const std::string& a, const std::string& b);

}  // namespace calib
