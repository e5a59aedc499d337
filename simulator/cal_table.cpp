#include "simulator/cal_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "simulator/status.h"

namespace korvex_sim {

namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until the end of the file or until `bytes` is full, and shrinks `bytes` to what came.
bool ReadUpTo(int fd, std::vector<unsigned char>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return true;
}

}  // namespace

std::uint32_t ReadCalFile(const char* path, CalTable& table) {
  // Non-blocking, so that naming a pipe cannot hang the board; only a regular file serves.
  FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return errno == ENOENT ? kStatusCalFileMissing : kStatusCalFileUnreadable;

  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return kStatusCalFileUnreadable;

  if (info.st_size != static_cast<off_t>(kCalFileSize)) return kStatusCalFileWrongSize;
  // One byte more than expected is asked for, so that a file that grew since is refused too.
  std::vector<unsigned char> bytes(kCalFileSize + 1);
  if (!ReadUpTo(file.get(), bytes)) return kStatusCalFileUnreadable;
  if (bytes.size() != kCalFileSize) return kStatusCalFileWrongSize;

  for (std::size_t i = 0; i < kCalEntries; ++i) {
    table[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return 0;
}

}  // namespace korvex_sim
