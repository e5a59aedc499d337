#include "calib/same_file.h"

#include <filesystem>

namespace calib {

bool SameFile(const struct stat& file, const std::string& other) {
  struct stat status {};
  return ::stat(other.c_str(), &status) == 0 && status.st_dev == file.st_dev &&
         status.st_ino == file.st_ino;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  return ::stat(a.c_str(), &first) == 0 && SameFile(first, b);
}

bool SameEntry(const std::string& a, const std::string& b) {
  const std::filesystem::path first(a);
  const std::filesystem::path second(b);
  const auto folder = [](const std::filesystem::path& p) {
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
  };
  return first.filename() == second.filename() && SameFile(folder(first), folder(second));
}

}  // namespace calib
