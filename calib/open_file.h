#pragma once
// Opening a file by its name, the one way every reader of the project does: the name is UTF-8
// on both systems (wide on Windows, so that any name works), the bytes are never translated
// (Windows opens in text mode unless told, and its text mode stops at byte 0x1A and turns
// "\r\n" into "\n"), and the descriptor is not inherited by programs started later.

#include <fcntl.h>

#include <filesystem>
#include <string>

namespace calib {

// What open(2) is asked besides the access mode. Windows knows no controlling terminal and
// opens nothing without blocking, so those ask nothing there.
#ifdef _WIN32
inline constexpr int kOpenPrivate = O_NOINHERIT | O_BINARY;
inline constexpr int kOpenNoTerminal = 0;
inline constexpr int kOpenNonBlocking = 0;
#else
inline constexpr int kOpenPrivate = O_CLOEXEC;
inline constexpr int kOpenNoTerminal = O_NOCTTY;
inline constexpr int kOpenNonBlocking = O_NONBLOCK;
#endif

// open(2) of `path` with `flags` | kOpenPrivate: a descriptor, or -1 with errno set.
int OpenFile(const std::string& path, int flags, int mode = 0);

// A path as the UTF-8 text the project passes names in (path::string() is the ANSI code page
// on Windows).
std::string PathText(const std::filesystem::path& path);

#ifdef _WIN32
// UTF-8 to the system's wide text, and back; invalid bytes become U+FFFD.
std::wstring WidePath(const std::string& path);
std::string Utf8Path(const std::wstring& path);
#endif

}  // namespace calib
