#include "history/file_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "calib/open_file.h"
#include "history/errors.h"
#include "history/format.h"

namespace history::detail {
namespace {

// The length of SQLite's database header; every field read below lies within it.
constexpr std::size_t kHeaderBytes = 100;
// Our histories of versions 1 and 2 were made before they carried our application id.
constexpr int kLastVersionWithoutId = 2;
// The 16 bytes every SQLite database begins with; the trailing NUL is included, so the view is
// given its length explicitly.
constexpr std::string_view kMagic("SQLite format 3\0", 16);

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
  throw HistoryError("History " + path + ": " + reason);
}

std::uint32_t BigEndian(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

std::string Hex(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<std::uint32_t>(value));
  return text;
}

}  // namespace

std::optional<FileHeader> ReadFileHeader(const std::string& path) {
  // Opened without blocking, so that a FIFO at the path cannot hang the open before fstat shows
  // what the file is.
  const int fd = calib::OpenFile(path, O_RDONLY | calib::kOpenNonBlocking | calib::kOpenNoTerminal);
  if (fd < 0) {
    // A missing file is no error here: it gives none.
    if (errno == ENOENT) return std::nullopt;
    Refuse(path, std::strerror(errno));
  }
  struct stat status {};
  unsigned char bytes[kHeaderBytes] = {};
  std::size_t got = 0;
  int error = 0;
  if (::fstat(fd, &status) != 0) {
    error = errno;
  } else if (S_ISREG(status.st_mode)) {
    // Read in a loop, because read may return fewer bytes than asked or be interrupted; end of
    // file stops the loop and leaves `got` short.
    while (got < kHeaderBytes) {
      const ssize_t n = ::read(fd, bytes + got, kHeaderBytes - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  // The descriptor is already closed, so no refusal below leaves it open.
  if (error != 0) Refuse(path, std::strerror(error));
  if (S_ISDIR(status.st_mode)) Refuse(path, std::strerror(EISDIR));
  if (!S_ISREG(status.st_mode)) Refuse(path, "not a regular file");

  FileHeader header;
  // Zero bytes read from a zero-size file is a history not yet written; a non-empty file shorter
  // than the header is not a database.
  if (got == 0 && status.st_size == 0) {
    header.empty = true;
    return header;
  }
  if (got < kHeaderBytes || std::string_view(reinterpret_cast<const char*>(bytes), 16) != kMagic)
    throw NotOursError("History " + path + ": file is not a database");
  // Offsets of the database header: 18 and 19 the write and read versions (2 for WAL), 60 the
  // user version, 68 the application id.
  header.wal = bytes[18] == 2 || bytes[19] == 2;
  header.userVersion = static_cast<int>(BigEndian(bytes + 60));
  header.applicationId = static_cast<std::int32_t>(BigEndian(bytes + 68));
  return header;
}

void RefuseForeignHeader(const std::string& path, const FileHeader& header) {
  const std::string prefix = "History " + path + ": ";
  // An empty file has no header fields to judge.
  if (header.empty) return;
  // An id of 0 means none was set: either one of our early histories or another program's
  // database, and the checks below tell these apart.
  if (header.applicationId != 0 && header.applicationId != kApplicationId)
    throw NotOursError(prefix +
                       "not a calibration history: another program's database "
                       "(application id " +
                       Hex(header.applicationId) + ")");
  if (header.applicationId == kApplicationId && header.userVersion > kSchemaVersion)
    throw NotOursError(prefix + "made by a newer version of systemcal (schema " +
                       std::to_string(header.userVersion) + ")");
  if (header.applicationId == 0 && header.wal)
    throw NotOursError(prefix +
                       "not a calibration history: another program's database in WAL "
                       "mode");
  // A file with id 0, user version 2 and no WAL passes, as a version 2 history of ours would; the
  // same file at user version 3 is refused.
  if (header.applicationId == 0 && header.userVersion > kLastVersionWithoutId)
    throw NotOursError(prefix +
                       "not a calibration history: another program's database "
                       "(user version " +
                       std::to_string(header.userVersion) + ")");
}

}  // namespace history::detail
