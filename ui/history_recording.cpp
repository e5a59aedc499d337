/*
 * Finds and loads the shared module that writes a run into the calibration history, then calls its
 * recording function. RecordingModulePath picks the file: a test override, else the module beside
 * the executable, else the build tree's. Table opens it with dlopen, checks its table and keeps it
 * for later calls.
 */
#include "ui/history_recording.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

namespace ui {
namespace {

std::string& ModuleForTesting() {
  static std::string path;
  return path;
}

bool RegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::runtime_error NotLoaded(const std::string& path, const std::string& why) {
  return std::runtime_error("The calibration history's module " + path +
                            " could not be loaded: " + why);
}

// The module's table, opened once and kept for the process's life; the one system call that a
// port to another system replaces (LoadLibrary and GetProcAddress).
const history::RecordingTable& Table(const std::string& path) {
  static std::string openedPath;
  static const history::RecordingTable* opened = nullptr;
  // Only the last opened path is cached; a different path opens its module anew.
  if (opened != nullptr && openedPath == path) return *opened;
  if (path.empty()) throw NotLoaded("(none)", "it is not installed beside the program");
  // RTLD_NOW resolves every symbol at once, so a module that lacks one fails here and not during a
  // recording.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    throw NotLoaded(path, why != nullptr ? why : "unknown error");
  }
  auto entry = reinterpret_cast<history::RecordingTableEntry>(
      ::dlsym(module, history::kRecordingTableEntry));
  const history::RecordingTable* table = entry != nullptr ? entry() : nullptr;
  if (table == nullptr || table->version != history::kRecordingTableVersion ||
      table->recordRun == nullptr) {
    ::dlclose(module);
    throw NotLoaded(path, "it is not the module of this program's version");
  }
  openedPath = path;
  opened = table;
  return *table;
}

}  // namespace

std::string RecordingModulePath() {
  if (!ModuleForTesting().empty()) return ModuleForTesting();
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::string installed =
      (self.parent_path() / SYSTEMCAL_RECORDING_MODULE_FROM_WIZARD).lexically_normal().string();
  if (RegularFile(installed)) return installed;
  // The trailing slash keeps a sibling folder whose name merely starts the same from counting as
  // inside the tree.
  const std::string tree = std::string(SYSTEMCAL_BUILD_TREE) + "/";
  if (self.string().starts_with(tree) && RegularFile(SYSTEMCAL_BUILT_RECORDING_MODULE))
    return SYSTEMCAL_BUILT_RECORDING_MODULE;
  return {};
}

history::RecordedRun RecordRunThroughModule(const std::string& path,
                                            const history::RunToRecord& run, std::string_view table,
                                            const std::optional<history::ReplacedFile>& replaced,
                                            std::chrono::milliseconds busyTimeout) {
  // The module is chosen by RecordingModulePath, not by `path`, which is handed unchanged to
  // recordRun.
  const history::RecordingTable& recording = Table(RecordingModulePath());
  history::RecordedRun recorded;
  std::string error;
  // On a false return, the module's reason in `error` becomes the exception's message.
  if (!recording.recordRun(path, run, table, replaced, busyTimeout, recorded, error))
    throw std::runtime_error(error);
  return recorded;
}

void SetRecordingModuleForTesting(const std::string& path) {
  ModuleForTesting() = path;
}

}  // namespace ui
