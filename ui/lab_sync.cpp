/*
 * Finds the history tool and starts its sync command detached. StartLabSync forks a child that
 * runs RunDetached. That child starts a new session and forks again, and the grandchild resets its
 * descriptors and signal state before it execs the tool. The child exits at once, so the parent's
 * waitpid returns quickly; an exit of 0 counts as a started sync, tallied for tests.
 */
#include "ui/lab_sync.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

extern char** environ;

namespace ui {
namespace {

std::string& ProgramForTesting() {
  static std::string program;
  return program;
}

int& Started() {
  static int started = 0;
  return started;
}

bool Executable(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// In the forked child, until exec: only calls that are safe after a fork of a process with
// threads.
[[noreturn]] void RunDetached(const char* program, char* const argv[], int devnull) {
  if (::setsid() < 0) ::_exit(1);
  const pid_t grandchild = ::fork();
  // The intermediate child exits 0 once the grandchild exists, or 1 when that fork failed; the
  // grandchild is left with no parent in the wizard.
  if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
  ::dup2(devnull, STDIN_FILENO);
  ::dup2(devnull, STDOUT_FILENO);
  ::dup2(devnull, STDERR_FILENO);
  ::close_range(3, ~0U, 0);
  // What the wizard's threads changed is not the tool's.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // A blocked signal mask and ignored signals carry over through execve, so both are reset.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &standard, nullptr);
  ::sigaction(SIGCHLD, &standard, nullptr);
  ::execve(program, argv, environ);
  ::_exit(127);
}

}  // namespace

std::string SyncProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::string installed =
      (self.parent_path() / SYSTEMCAL_HISTORY_FROM_WIZARD).lexically_normal().string();
  if (Executable(installed)) return installed;
  const std::string tree = std::string(SYSTEMCAL_BUILD_TREE) + "/";
  if (self.string().starts_with(tree) && Executable(SYSTEMCAL_BUILT_HISTORY))
    return SYSTEMCAL_BUILT_HISTORY;
  return {};
}

bool StartLabSync() {
  std::string program = ProgramForTesting().empty() ? SyncProgram() : ProgramForTesting();
  if (program.empty()) return false;
  std::string command = "sync", detached = "--detached";
  // Built before the fork, so the child only passes pointers and allocates nothing.
  char* const argv[] = {program.data(), command.data(), detached.data(), nullptr};
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) return false;
  const pid_t child = ::fork();
  if (child == 0) RunDetached(program.c_str(), argv, devnull);
  ::close(devnull);
  if (child < 0) return false;
  int status = 0;
  // The wait is retried when a signal interrupts it.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (started) ++Started();
  return started;
}

void SetSyncProgramForTesting(const std::string& program) {
  ProgramForTesting() = program;
}

int SyncsStartedForTesting() {
  return Started();
}

}  // namespace ui
