/*
 * Converts the calibration table to and from its file bytes, reads a file into a table with each
 * failure mapped to a CalFileFault, names a default file from a directory and the local time, and
 * writes tables or ready bytes. The public writers hand SystemFileWriter to the detail versions,
 * where the writer is a parameter. Writing checks the coefficients (for a table) and then the byte
 * length before SaveFile. Reading decodes only after the status and exact-size checks pass.
 */
#include "calib/cal_file.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "calib/civil_time.h"
#include "calib/file_read.h"
#include "calib/number_text.h"
#include "calib/open_file.h"

namespace calib {
namespace {

[[noreturn]] void CannotRead(CalFileFault fault, const std::string& path,
                             const std::string& reason) {
  throw CalFileReadError(fault, "Cannot read file " + path + ": " + reason);
}

}  // namespace

std::string EncodeCalTable(const CalTable& table) {
  std::string bytes(kCalFileBytes, '\0');
  for (std::size_t i = 0; i < kCalTableSize; ++i) {
    // Entry i goes to bytes 2i (low) and 2i+1 (high), so 0x1234 is stored as 0x34 then 0x12
    // whatever the host's byte order.
    bytes[2 * i] = static_cast<char>(table[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(table[i] >> 8);
  }
  return bytes;
}

void DecodeCalTable(std::string_view bytes, CalTable& table) {
  // The cast to unsigned char keeps bytes above 0x7F from sign-extending before the shift and OR.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (std::size_t i = 0; i < kCalTableSize; ++i)
    table[i] = static_cast<std::uint16_t>(byte(2 * i) | (byte(2 * i + 1) << 8));
}

void ReadCalFile(const std::string& path, CalTable& table) {
  const FileContents contents = ReadRegularFile(path, kCalFileBytes);
  const auto wrongSize = [](std::uint64_t size) {
    // Only a size of exactly 1 takes the singular "byte".
    return FormatGrouped(static_cast<long long>(size)) + (size == 1 ? " byte" : " bytes") +
           ", but a calibration file has exactly " + FormatGrouped(kCalFileBytes);
  };
  switch (contents.status) {
    case ReadStatus::Ok:
      break;
    case ReadStatus::Missing:
      // CannotRead never returns, so these cases need no break.
      CannotRead(CalFileFault::Missing, path, "no such file");
    case ReadStatus::NotRegular: {
      std::error_code error;
      // The error_code overload keeps a failed check from throwing; the check then gives false and
      // the general reason is used.
      const bool directory = std::filesystem::is_directory(path, error);
      CannotRead(CalFileFault::NotRegular, path,
                 directory ? "a directory, not a file" : "not a regular file");
    }
    case ReadStatus::Unreadable:
      CannotRead(CalFileFault::Unreadable, path, contents.reason);
    case ReadStatus::TooLarge:
      // A file over the limit is reported as a wrong size, with the size the read reported.
      CannotRead(CalFileFault::WrongSize, path, wrongSize(contents.size));
  }
  // An Ok read can still be short, so the length is checked before decoding.
  if (contents.bytes.size() != kCalFileBytes) {
    CannotRead(CalFileFault::WrongSize, path, wrongSize(contents.bytes.size()));
  }
  // Decoding only after every check leaves `table` unchanged when the read fails.
  DecodeCalTable(contents.bytes, table);
}

std::string DefaultCalFileName(std::string_view directory, const std::tm& localTime) {
  std::string name(directory);
  // An unknown directory leaves a bare name, taken from the current directory when written,
  // rather than a name in the root directory.
#ifdef _WIN32
  constexpr char kSeparator = '\\';
  // On Windows either separator already ends a directory, and only a missing one is added.
  if (!name.empty() && !name.ends_with('/') && !name.ends_with(kSeparator)) name += kSeparator;
#else
  if (!name.empty() && !name.ends_with('/')) name += '/';
#endif
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted; the long long operands keep
  // the additions out of int.
  name += FormatInt(localTime.tm_year + 1900LL, 4) + "-" + FormatInt(localTime.tm_mon + 1LL, 2) +
          "-" + FormatInt(localTime.tm_mday, 2) + " " + FormatInt(localTime.tm_hour, 2) + "-" +
          FormatInt(localTime.tm_min, 2) + ".bin";
  return name;
}

std::string DefaultCalFileName() {
  std::error_code error;
  const std::filesystem::path directory = std::filesystem::current_path(error);
  // When the current directory cannot be found, the empty directory gives a bare file name.
  return DefaultCalFileName(error ? std::string() : PathText(directory),
                            LocalTime(std::time(nullptr)));
}

void WriteCalFile(const std::string& path, const Coefficients& c) {
  detail::WriteCalFile(path, c, detail::SystemFileWriter());
}

void RequireMeasured(const std::string& path, const Coefficients& c) {
  if (IsNotSet(c.CalOffset) || IsNotSet(c.CalGain)) {
    throw CalFileError("Cannot write file " + path + ": the offset or gain has not been measured");
  }
}

void WriteCalFileBytes(const std::string& path, std::string_view bytes) {
  detail::WriteCalFileBytes(path, bytes, detail::SystemFileWriter());
}

namespace detail {

void WriteCalFile(const std::string& path, const Coefficients& c, const FileWriter& writer) {
  RequireMeasured(path, c);
  // The table is on the heap: 65,536 entries of 16 bits are 128 KiB, a lot for a stack frame.
  auto table = std::make_unique<CalTable>();
  FormCalTable(c, *table);
  WriteCalFileBytes(path, EncodeCalTable(*table), writer);
}

void WriteCalFileBytes(const std::string& path, std::string_view bytes, const FileWriter& writer) {
  if (bytes.size() != kCalFileBytes) {
    throw CalFileError(
        "Cannot write file " + path + ": " + FormatGrouped(static_cast<long long>(bytes.size())) +
        " bytes, but a calibration file has exactly " + FormatGrouped(kCalFileBytes));
  }
  SaveFile(path, bytes, writer);
}

}  // namespace detail
}  // namespace calib
