/*
 * Opens files by UTF-8 name and converts paths between that text and the system's own form. On
 * Windows the name is turned into wide text for _wopen; elsewhere the native narrow name passes
 * through unchanged.
 */
#include "calib/open_file.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace calib {

std::string PathText(const std::filesystem::path& path) {
#ifdef _WIN32
  // On Windows the native form is wide, so it goes through Utf8Path rather than path::string.
  return Utf8Path(path.native());
#else
  return path.native();
#endif
}

#ifdef _WIN32

std::wstring WidePath(const std::string& path) {
  if (path.empty()) return {};
  // The first call passes no buffer and returns the length in wide characters. The second fills a
  // string of exactly that length, and since the input length is given, no terminator is written
  // into it.
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), size);
  return wide;
}

std::string Utf8Path(const std::wstring& path) {
  if (path.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), narrow.data(), size,
                        nullptr, nullptr);
  return narrow;
}

int OpenFile(const std::string& path, int flags, int mode) {
  // kOpenPrivate is always added, so every open is binary and not inherited, whatever the caller's
  // flags.
  return ::_wopen(WidePath(path).c_str(), flags | kOpenPrivate, mode);
}

#else

int OpenFile(const std::string& path, int flags, int mode) {
  return ::open(path.c_str(), flags | kOpenPrivate, mode);
}

#endif

}  // namespace calib
