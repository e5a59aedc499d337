#include "simulator/bench_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "simulator/bench_json.h"

namespace korvex_sim {

namespace {

// The file the writer writes: a symbolic link leads to it. A bench not made yet is its name.
std::string Resolved(const std::string& path) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(path, error);
  return error ? path : target.string();
}

int Flock(int fd) {
  int result = 0;
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where flock is carried out as a lock on the whole file (NFS, SMB), it would hold off the
// writer's own lock on the file it writes in place, for ever. Another open description of the
// file then sees it.
bool FlockBlocksTheWriter(const std::string& bench) {
  const calib::FileDescriptor other(::open(bench.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!other.valid()) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  return ::fcntl(other.get(), F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

}  // namespace

std::string LockFileFor(const std::string& benchPath) {
  const std::filesystem::path bench(benchPath);
  std::string name = ".";
  name += bench.filename().string();
  name += ".lock";
  return (bench.parent_path() / name).string();
}

BenchLock::BenchLock(const std::string& benchPath) {
  const std::string bench = Resolved(benchPath);
  const std::string lockFile = LockFileFor(bench);
  // Read-only is enough for flock, so that everyone who may read the lock file may take it.
  file_ = calib::FileDescriptor(
      ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644));
  if (file_.valid()) {
    if (const int error = Flock(file_.get())) {
      throw BenchFileError("cannot lock " + lockFile + ": " + std::strerror(error));
    }
    return;
  }
  const int lockFileError = errno;
  if (!LockBenchItself(bench)) {
    throw BenchFileError("cannot lock " + bench + ": no lock file " + lockFile + " (" +
                         std::strerror(lockFileError) + ") and no bench to lock in its place");
  }
}

bool BenchLock::LockBenchItself(const std::string& bench) {
  // The bench may be replaced while this waits for the lock: then the lock is on a file that
  // is no longer the bench, and is taken again on the one that is.
  for (;;) {
    file_ =
        calib::FileDescriptor(::open(bench.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file_.valid()) return false;
    struct stat locked {};
    if (::fstat(file_.get(), &locked) != 0 || !S_ISREG(locked.st_mode)) return false;
    if (const int error = Flock(file_.get())) {
      throw BenchFileError("cannot lock " + bench + ": " + std::strerror(error));
    }
    struct stat now {};
    if (::stat(bench.c_str(), &now) == 0 && SameFile(locked, now)) break;
  }
  if (FlockBlocksTheWriter(bench)) {
    file_ = calib::FileDescriptor();
    std::cerr << "korvex-bench: the file system of " << bench
              << " cannot hold a lock beside the writer's; a change made at the same moment may "
                 "be lost\n";
  }
  return true;
}

}  // namespace korvex_sim
