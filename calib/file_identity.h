#pragma once
// What makes a file the same file under two names: its device and inode on Linux, its volume's
// serial number and its file index on Windows (where stat's inode is always 0).

#include <cstdint>
#include <optional>
#include <string>

namespace calib {

struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file `path` leads to (links followed; a folder too); nullopt when there is none or it
// cannot be asked.
std::optional<FileIdentity> IdentityOf(const std::string& path);
// The file an open descriptor holds.
std::optional<FileIdentity> IdentityOfOpen(int fd);

}  // namespace calib
