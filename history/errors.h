#pragma once
// What the history raises. Every file of the history may include this; none includes
// history.h for them.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace history {

// "History <path>: <reason>", the reason as SQLite or the system gives it ("database is
// locked", "file is not a database", "Permission denied").
class HistoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file is not a history of ours (or is a newer program's): refused, never changed.
class NotOursError : public HistoryError {
 public:
  using HistoryError::HistoryError;
};

// Which file a name led to when it was opened (its device and inode): a damaged history is set
// aside only while its name still leads to the very file found damaged.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A history of ours that SQLite finds damaged: the file found so, when it is known.
class DamagedError : public HistoryError {
 public:
  explicit DamagedError(const std::string& what, std::optional<FileIdentity> file = std::nullopt)
      : HistoryError(what), file_(file) {}
  const std::optional<FileIdentity>& File() const { return file_; }

 private:
  std::optional<FileIdentity> file_;
};

// The history was moved away while it was opened or written: another Finish set it aside as
// damaged and started a new one. Opening it again finds the new one.
class MovedError : public HistoryError {
 public:
  using HistoryError::HistoryError;
};

}  // namespace history
