#include "calib/cal_file.h"

#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "calib/number_text.h"

namespace calib {
namespace {

// The calibration table as the file holds it: little-endian words whatever the host.
std::string EncodeCalTable(const Coefficients& c) {
  auto table = std::make_unique<CalTable>();
  FormCalTable(c, *table);
  std::string bytes(kCalFileBytes, '\0');
  for (std::size_t i = 0; i < kCalTableSize; ++i) {
    bytes[2 * i] = static_cast<char>((*table)[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>((*table)[i] >> 8);
  }
  return bytes;
}

}  // namespace

std::string DefaultCalFileName(std::string_view directory, const std::tm& localTime) {
  std::string name(directory);
  // An unknown directory leaves a bare name, taken from the current directory when written,
  // rather than a name in the root directory.
  if (!name.empty() && !name.ends_with('/')) name += '/';
  name += FormatInt(localTime.tm_year + 1900LL, 4) + "-" + FormatInt(localTime.tm_mon + 1LL, 2) +
          "-" + FormatInt(localTime.tm_mday, 2) + " " + FormatInt(localTime.tm_hour, 2) + "-" +
          FormatInt(localTime.tm_min, 2) + ".bin";
  return name;
}

std::string DefaultCalFileName() {
  std::error_code error;
  const std::filesystem::path directory = std::filesystem::current_path(error);
  const std::time_t now = std::time(nullptr);
  std::tm localTime{};
  ::localtime_r(&now, &localTime);
  return DefaultCalFileName(error ? std::string() : directory.string(), localTime);
}

void WriteCalFile(const std::string& path, const Coefficients& c) {
  detail::WriteCalFile(path, c, detail::SystemFileWriter());
}

namespace detail {

void WriteCalFile(const std::string& path, const Coefficients& c, const FileWriter& writer) {
  // A coefficient can still be unmeasured when the pages were changed by the page control's
  // own navigation; its table would be meaningless.
  if (IsNotSet(c.CalOffset) || IsNotSet(c.CalGain)) {
    throw CalFileError("Cannot write file " + path + ": the offset or gain has not been measured");
  }
  SaveFile(path, EncodeCalTable(c), writer);
}

}  // namespace detail
}  // namespace calib
