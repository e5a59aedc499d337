/*
 * Builds the absolute path a run is recorded under, with one body per platform. On Windows the
 * whole path is made absolute and normalised as text. Elsewhere only the folder goes through
 * realpath and the file's name is appended unchanged, with text normalisation as the fallback. On
 * any failure the path comes back as given.
 */
#include "history/absolute_path.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "calib/open_file.h"

namespace history {

#ifdef _WIN32
// Windows: the full name as Windows makes it (GetFullPathNameW: the current drive and folder,
// "." and ".." resolved), in Windows' own separators.
std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(calib::WidePath(path), error);
  return error ? path : calib::PathText(absolute.lexically_normal().make_preferred());
}
#else
std::string AbsolutePath(const std::string& path) {
  // With no slash the folder is the current one; a slash at position 0 means the root, so "/x"
  // splits into "/" and "x" rather than an empty folder.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr),
                                                             &std::free);
  if (resolved) {
    std::string absolute = resolved.get();
    // realpath gives "/" for the root, so the slash is added only when missing, giving "/x" rather
    // than "//x".
    if (!absolute.ends_with('/')) absolute += '/';
    return absolute + name;
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}
#endif

}  // namespace history
