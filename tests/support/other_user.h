#pragma once
// A program that a test runs as another user (nobody, when the tests run as root) must lie where
// that user may reach and run it, and the build tree may be in a closed folder, such as root's
// home. The test runs a copy instead, in a folder made for it.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace test_support {

// A copy of `program` that `uid` (with `uid` as its group too) may run, in a folder of its own
// under the first of $TMPDIR, /tmp, /var/tmp and /dev/shm where that works (a folder mounted
// noexec, or under a closed one, does not); removed with this object. Where none works, path()
// is empty and reason() says which folders were tried.
class ProgramCopy {
 public:
  ProgramCopy(const std::filesystem::path& program, uid_t uid) {
    std::vector<std::string> bases;
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0')
      bases.emplace_back(tmpdir);
    for (const char* base : {"/tmp", "/var/tmp", "/dev/shm"}) bases.emplace_back(base);
    std::string tried;
    for (const std::string& base : bases) {
      const std::string why = TryIn(base, program, uid);
      if (why.empty()) return;
      tried += (tried.empty() ? "" : ", ") + base + " (" + why + ")";
    }
    reason_ = "no folder from which uid " + std::to_string(uid) + " may run " +
              program.filename().string() + ": tried " + tried;
  }
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;
  ~ProgramCopy() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  // Empty when the copy in `base` can be run by `uid`, else why not.
  std::string TryIn(const std::string& base, const std::filesystem::path& program, uid_t uid) {
    std::string pattern = base + "/systemcal-programs-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return std::strerror(errno);
    const std::filesystem::path folder = pattern;
    const std::filesystem::path copy = folder / program.filename();
    std::error_code error;
    std::filesystem::copy_file(program, copy, error);
    if (!error && (::chmod(folder.c_str(), 0755) != 0 || ::chmod(copy.c_str(), 0755) != 0))
      error.assign(errno, std::generic_category());
    if (error) {
      std::filesystem::remove_all(folder, error);
      return "cannot copy there: " + error.message();
    }
    if (!RunnableBy(copy, uid)) {
      std::filesystem::remove_all(folder, error);
      return "mounted noexec or closed to it";
    }
    folder_ = folder;
    path_ = copy.string();
    return {};
  }

  // Whether `uid` may execute `file`; access() also refuses a file on a noexec mount.
  static bool RunnableBy(const std::filesystem::path& file, uid_t uid) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const bool may = ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0 &&
                       ::access(file.c_str(), X_OK) == 0;
      ::_exit(may ? 0 : 1);
    }
    int status = -1;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::filesystem::path folder_;
  std::string path_;
  std::string reason_;
};

}  // namespace test_support
