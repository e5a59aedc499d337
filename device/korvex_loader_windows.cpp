// The board library on Windows, loaded when first called rather than imported, so that where
// it is looked for is ours to say: KORVEX.dll from the program's folder or the system's
// folders (where a board maker's installer puts it), never from the current folder or PATH,
// where any file of that name could be planted; and only when there is none, our simulated one,
// kept in the folder "simulator" beside the programs and loaded by its full name. Each of the
// six operations is looked up by its plain name. Without any library there is no board:
// GetDevices finds none and every other operation fails with a status.

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "device/korvex.h"

namespace {

// What an operation answers when no board library could be loaded or lacks it.
constexpr std::uint32_t kNoLibrary = 0xFFFFFFFF;

std::wstring ProgramFolder() {
  std::array<wchar_t, 32768> name{};
  const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), name.size());
  std::wstring path(name.data(), length);
  const auto separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

HMODULE Load() {
  if (const HMODULE maker =
          ::LoadLibraryExW(L"KORVEX.dll", nullptr,
                           LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32))
    return maker;
  // Ours by its full name; the DLLs it needs from its own folder, then the program's.
  const std::wstring ours = ProgramFolder() + L"\\simulator\\KORVEX.dll";
  return ::LoadLibraryExW(ours.c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                              LOAD_LIBRARY_SEARCH_SYSTEM32);
}

template <typename Function>
Function* Find(const char* name) {
  static const HMODULE library = Load();
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

}  // namespace

extern "C" {

std::uint32_t GetDevices() {
  static auto* const call = Find<decltype(GetDevices)>("GetDevices");
  return call ? call() : 0;
}

std::uint32_t QueryDeviceInfo(std::int32_t deviceIndex, std::uint32_t* productId,
                              std::uint32_t* nameSize, char* name, void* reserved1,
                              void* reserved2) {
  static auto* const call = Find<decltype(QueryDeviceInfo)>("QueryDeviceInfo");
  return call ? call(deviceIndex, productId, nameSize, name, reserved1, reserved2) : kNoLibrary;
}

std::uint32_t ADC_QueryCal(std::int32_t deviceIndex) {
  static auto* const call = Find<decltype(ADC_QueryCal)>("ADC_QueryCal");
  return call ? call(deviceIndex) : kNoLibrary;
}

std::uint32_t ADC_SetCal(std::int32_t deviceIndex, const char* calFileName) {
  static auto* const call = Find<decltype(ADC_SetCal)>("ADC_SetCal");
  return call ? call(deviceIndex, calFileName) : kNoLibrary;
}

std::uint32_t ADC_SetConfig(std::int32_t deviceIndex, std::uint8_t* configBlock,
                            std::uint32_t* configBlockSize) {
  static auto* const call = Find<decltype(ADC_SetConfig)>("ADC_SetConfig");
  return call ? call(deviceIndex, configBlock, configBlockSize) : kNoLibrary;
}

std::uint32_t ADC_GetScan(std::int32_t deviceIndex, std::uint16_t* buffer) {
  static auto* const call = Find<decltype(ADC_GetScan)>("ADC_GetScan");
  return call ? call(deviceIndex, buffer) : kNoLibrary;
}

}  // extern "C"
