// BenchLock on Windows: LockFileEx on the lock file beside the bench, which every korvex-bench
// waits for. Windows' locks are on byte ranges and bind every handle, so the lock is on one
// byte past anything the lock file holds; the writer never writes the lock file, and nothing
// else is kept from reading the bench.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "calib/open_file.h"
#include "simulator/bench_json.h"
#include "simulator/bench_lock.h"

namespace korvex_sim {

namespace {

std::string Reason(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}

}  // namespace

std::string LockFileFor(const std::string& benchPath) {
  const std::filesystem::path bench(calib::WidePath(benchPath));
  std::wstring name = L".";
  name += bench.filename().native();
  name += L".lock";
  return calib::PathText(bench.parent_path() / name);
}

BenchLock::BenchLock(const std::string& benchPath) {
  const std::string lockFile = LockFileFor(benchPath);
  const HANDLE handle = ::CreateFileW(calib::WidePath(lockFile).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw BenchFileError("cannot lock " + benchPath + ": no lock file " + lockFile + " (" +
                         Reason(::GetLastError()) + ")");
  }
  file_ = calib::FileDescriptor(::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY));
  OVERLAPPED first{};
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &first)) {
    throw BenchFileError("cannot lock " + lockFile + ": " + Reason(::GetLastError()));
  }
}

bool BenchLock::LockBenchItself(const std::string& /*bench*/) {
  return false;
}

}  // namespace korvex_sim
