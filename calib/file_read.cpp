#include "calib/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "calib/file_descriptor.h"
#include "calib/open_file.h"

namespace calib {

namespace {

FileContents Failure(ReadStatus status, std::string reason) {
  return {status, {}, std::move(reason), 0};
}

FileContents TooLarge(std::size_t maxBytes, std::uint64_t size) {
  return {ReadStatus::TooLarge, {}, "larger than " + std::to_string(maxBytes) + " bytes", size};
}

std::string Because(const char* step, int error) {
  return std::string(step) + ": " + std::strerror(error);
}

}  // namespace

FileContents ReadRegularFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer. O_NOCTTY: a
  // terminal named here must not become the process's controlling terminal.
  FileDescriptor file(OpenFile(path, O_RDONLY | kOpenNoTerminal | kOpenNonBlocking));
  if (!file.valid()) {
    const int error = errno;
    return Failure(error == ENOENT ? ReadStatus::Missing : ReadStatus::Unreadable,
                   Because("cannot open", error));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0)
    return Failure(ReadStatus::Unreadable, Because("cannot read", errno));
  if (!S_ISREG(info.st_mode)) return Failure(ReadStatus::NotRegular, "not a regular file");
  if (static_cast<std::size_t>(info.st_size) > maxBytes)
    return TooLarge(maxBytes, static_cast<std::uint64_t>(info.st_size));

  // Room for one byte more than the file held, so that a file that grew since is noticed and,
  // past the bound, refused.
  std::string bytes;
  std::size_t room = static_cast<std::size_t>(info.st_size) + 1;
  std::size_t done = 0;
  for (;;) {
    bytes.resize(std::min(room, maxBytes + 1));
    const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure(ReadStatus::Unreadable, Because("cannot read", errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    if (done > maxBytes) {
      // It grew while being read: its size now, at least what was read of it.
      const bool known = ::fstat(file.get(), &info) == 0 && info.st_size > 0;
      return TooLarge(maxBytes, std::max<std::uint64_t>(
                                    done, known ? static_cast<std::uint64_t>(info.st_size) : 0));
    }
    if (done == bytes.size()) room = 2 * bytes.size();
  }
  bytes.resize(done);
  return {ReadStatus::Ok, std::move(bytes), {}, 0};
}

}  // namespace calib
