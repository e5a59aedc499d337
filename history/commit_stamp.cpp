/*
 * Keeps and checks the stamp file beside a history on POSIX systems. StampNow reads the file's
 * device, inode, size and ctime with stat, and reads SQLite's change counter through SQLite's own
 * file handle. KeepStamp and Settle write the stamp as one text line that ends with the coarse
 * clock's time of writing. KeptStamp parses that line back and refuses a stamp whose time of
 * writing had not passed its ctime's tick. Write's format and KeptStamp's scan carry the same
 * fields in the same order, so the two must change together.
 */
#include "history/commit_stamp.h"

#include <SQLiteCpp/Database.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <thread>

namespace history::detail {
namespace {

// Appended to the history's path: a history at /a/h.db keeps its stamp at /a/h.db-checked.
constexpr char kSuffix[] = "-checked";
// Offset of the change counter in SQLite's database header.
constexpr sqlite3_int64 kCounterOffset = 24;
// The longest wait for the clock to pass a commit's tick; with a coarser clock the next open
// checks the whole history.
constexpr std::chrono::milliseconds kLongestTickWait{20};

std::string StampPath(const std::string& path) {
  return path + kSuffix;
}

// The clock that PastItsTick compares against ctime; if clock_gettime fails, the zeroed time is
// returned, and it is past no real stamp.
timespec CoarseNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

// Whether `when`, a time of the clock that gives ctime, is past the tick of `stamp`'s ctime:
// then any later change has another ctime.
bool PastItsTick(const CommitStamp& stamp, const timespec& when) {
  // A file system that keeps whole seconds only.
  if (stamp.changedNanoseconds == 0) return when.tv_sec > stamp.changedSeconds;
  // With a ctime of 100 s 500 ns, both 100 s 501 ns and 101 s 0 ns are past the tick, but 100 s
  // 500 ns is not: a change in that same tick would leave the ctime equal.
  return when.tv_sec > stamp.changedSeconds ||
         (when.tv_sec == stamp.changedSeconds && when.tv_nsec > stamp.changedNanoseconds);
}

// The line holds a fixed tag and format number, then the six stamp fields in declaration order,
// then `kept`; its longest form is under 200 bytes, so snprintf's length is exactly what is
// written.
void Write(const std::string& path, const CommitStamp& stamp, const timespec& kept) {
  char text[200];
  const int length = std::snprintf(text, sizeof text,
                                   "systemcal-checked 1 %" PRIu64 " %" PRIu64 " %" PRId64
                                   " %" PRId64 " %" PRId64 " %" PRIu32 " %lld %ld\n",
                                   stamp.device, stamp.inode, stamp.size, stamp.changedSeconds,
                                   stamp.changedNanoseconds, stamp.counter,
                                   static_cast<long long>(kept.tv_sec), kept.tv_nsec);
  // O_TRUNC replaces an earlier stamp; O_NOFOLLOW refuses a symbolic link at that name; mode 0600
  // matches the history file's own.
  const int fd = ::open(StampPath(path).c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  // Best effort: nothing is raised when the stamp cannot be opened.
  if (fd < 0) return;
  const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
  ::close(fd);
  // A short write would leave a partial line, so the stamp is removed rather than left half
  // written.
  if (!written) ForgetStamp(path);
}

}  // namespace

std::optional<CommitStamp> StampNow(SQLite::Database& db, const std::string& path) {
  struct stat status {};
  // Only a regular file is stamped; a history that cannot be stat'ed gives none.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  unsigned char counter[4] = {};
  // An empty file has no header to read, so its counter stays 0.
  if (status.st_size > 0) {
    sqlite3_file* file = nullptr;
    // The header is read through SQLite's own sqlite3_file, at offset 24 of the main database. Any
    // failure along the way gives none rather than a stamp with a wrong counter.
    if (sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) !=
            SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr ||
        file->pMethods->xRead(file, counter, sizeof counter, kCounterOffset) != SQLITE_OK)
      return std::nullopt;
  }
  // The four header bytes form a big-endian integer and are combined most significant first.
  return CommitStamp{static_cast<std::uint64_t>(status.st_dev),
                     static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::int64_t>(status.st_size),
                     static_cast<std::int64_t>(status.st_ctim.tv_sec),
                     static_cast<std::int64_t>(status.st_ctim.tv_nsec),
                     std::uint32_t{counter[0]} << 24 | std::uint32_t{counter[1]} << 16 |
                         std::uint32_t{counter[2]} << 8 | std::uint32_t{counter[3]}};
}

std::optional<CommitStamp> KeptStamp(const std::string& path) {
  const int fd = ::open(StampPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  char text[200] = {};
  // One byte is held back so that the buffer stays NUL-terminated for sscanf.
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  CommitStamp stamp;
  long long keptSeconds = 0;
  long keptNanoseconds = 0;
  char end = 0;
  // All nine conversions must succeed, and the character after the last number must be the newline
  // Write ends with. A line cut short before that newline scans fewer than nine items and is
  // rejected.
  if (std::sscanf(text,
                  "systemcal-checked 1 %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 " %" SCNd64
                  " %" SCNu32 " %lld %ld%c",
                  &stamp.device, &stamp.inode, &stamp.size, &stamp.changedSeconds,
                  &stamp.changedNanoseconds, &stamp.counter, &keptSeconds, &keptNanoseconds,
                  &end) != 9 ||
      end != '\n')
    return std::nullopt;
  // A stamp written before the clock passed its ctime's tick could share that ctime with a later
  // change, so it is not believed.
  if (!PastItsTick(stamp, timespec{static_cast<time_t>(keptSeconds), keptNanoseconds}))
    return std::nullopt;
  return stamp;
}

void KeepStamp(const std::string& path, const CommitStamp& stamp) {
  Write(path, stamp, CoarseNow());
}

void ForgetStamp(const std::string& path) {
  ::unlink(StampPath(path).c_str());
}

void Settle(SQLite::Database& db, const std::string& path, const CommitStamp& stamp) {
  const auto deadline = std::chrono::steady_clock::now() + kLongestTickWait;
  timespec now = CoarseNow();
  // Kept past its tick already where the clock had passed it at the commit.
  while (!PastItsTick(stamp, now)) {
    // Gives up after kLongestTickWait and leaves the earlier stamp as it was; KeptStamp will not
    // believe that stamp, so the next open checks the whole history.
    if (std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    now = CoarseNow();
  }
  // The stamp is rewritten only while the history still stands as the commit left it and the kept
  // stamp is not already believable. `now`, which is past the tick, becomes its time of writing,
  // so KeptStamp accepts it.
  if (StampNow(db, path) == stamp && KeptStamp(path) != stamp) Write(path, stamp, now);
}

}  // namespace history::detail
