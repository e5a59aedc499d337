// The simulated board's reading of a calibration file, with the input as the file's bytes.
// Whatever a file holds, LoadCalFile (over calib's ReadCalFile) either takes exactly 131,072
// bytes as 65,536 little-endian entries and returns 0, or refuses any other size as the wrong
// size and leaves the board's table exactly as it was.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calib/cal_file.h"
#include "simulator/cal_table.h"
#include "simulator/status.h"

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "fuzz_cal_file: %s\n", what);
  std::abort();
}

void Check(bool holds, const char* property) {
  if (!holds) Die(property);
}

// One scratch file per process in TMPDIR, rewritten for each input and removed at exit.
class ScratchFile {
 public:
  ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/fuzz_cal_file.XXXXXX";
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) Die("cannot create a scratch file");
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }

  void Write(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(fd_, 0) != 0) Die("cannot empty the scratch file");
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Die("cannot write the scratch file");
      done += static_cast<std::size_t>(n);
    }
  }

  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
  int fd_ = -1;
};

// What the board held before reading: entries unlike their neighbours, so that a reader that
// wrote even part of a refused file into the table is caught.
std::uint16_t Before(std::size_t i) {
  return static_cast<std::uint16_t>(i * 40503u ^ 0x5A5Au);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ScratchFile file;
  static korvex_sim::CalTable table;
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = Before(i);

  file.Write(data, size);
  const std::uint32_t status = korvex_sim::LoadCalFile(file.path(), table);

  if (size != calib::kCalFileBytes) {
    Check(status == korvex_sim::kStatusCalFileWrongSize,
          "a file of another size is not refused as the wrong size");
    for (std::size_t i = 0; i < table.size(); ++i) {
      Check(table[i] == Before(i), "a refused file changed the table");
    }
    return 0;
  }
  Check(status == korvex_sim::kStatusOk, "a file of exactly 131,072 bytes is refused");
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto entry = static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    Check(table[i] == entry, "an entry differs from the file's little-endian value");
  }
  return 0;
}
