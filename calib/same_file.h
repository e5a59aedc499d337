#pragma once
// Whether two names lead to one file: what a tool checks before it writes a file named from
// outside, so that it never writes over the file it reads, or over the calibration history.

#include <sys/stat.h>

#include <string>

namespace calib {

// Both lead to one existing file (calib::IdentityOf), links followed.
bool SameFile(const std::string& a, const std::string& b);
#ifndef _WIN32
// The same device and inode; Windows has no inode in its stat.
bool SameFile(const struct stat& file, const std::string& other);
#endif

// Both name one entry of one folder (the folders compared as files), whether it exists yet or
// not.
bool SameEntry(const std::string& a, const std::string& b);

}  // namespace calib
