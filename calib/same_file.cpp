/*
 * Decides whether names lead to one file by comparing file identities rather than names. On POSIX
 * a stat result is checked against a path by device and inode, and two paths are compared through
 * IdentityOf. SameEntry compares the final names as text and the folders as files.
 */
#include "calib/same_file.h"

#include <filesystem>

#include "calib/file_identity.h"
#include "calib/open_file.h"

namespace calib {

#ifndef _WIN32
bool SameFile(const struct stat& file, const std::string& other) {
  struct stat status {};
  return ::stat(other.c_str(), &status) == 0 && status.st_dev == file.st_dev &&
         status.st_ino == file.st_ino;
}

#endif

bool SameFile(const std::string& a, const std::string& b) {
  const auto first = IdentityOf(a);
  // A first path that leads to no file never matches, even when the second one fails too.
  return first && first == IdentityOf(b);
}

bool SameEntry(const std::string& a, const std::string& b) {
  const std::filesystem::path first(a);
  const std::filesystem::path second(b);
  const auto folder = [](const std::filesystem::path& p) {
    // A bare name lies in the current folder, so its folder is compared as ".".
    return p.has_parent_path() ? PathText(p.parent_path()) : std::string(".");
  };
  return first.filename() == second.filename() && SameFile(folder(first), folder(second));
}

}  // namespace calib
