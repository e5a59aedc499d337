#pragma once
// The calibration file: the 65,536 table entries as little-endian 16-bit words, 131,072
// bytes, no header. The user's programs hand its name to the board library.

#include <cstddef>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>

#include "calib/coefficients.h"
#include "calib/file_write.h"

namespace calib {

inline constexpr std::size_t kCalFileBytes = 2 * kCalTableSize;

// Raised when the file cannot be written; the message names the path and the reason.
using CalFileError = FileWriteError;

// The table as the file holds it, little-endian whatever the host, and back. `bytes` must be
// exactly kCalFileBytes long.
std::string EncodeCalTable(const CalTable& table);
void DecodeCalTable(std::string_view bytes, CalTable& table);

// Why a calibration file cannot be read.
enum class CalFileFault {
  Missing,     ///< nothing by that name
  NotRegular,  ///< a directory, a pipe, a device, a socket
  Unreadable,  ///< no permission, or the read failed
  WrongSize,   ///< not exactly kCalFileBytes
};

// "Cannot read file <path>: <reason>".
class CalFileReadError : public std::runtime_error {
 public:
  CalFileReadError(CalFileFault fault, const std::string& message)
      : std::runtime_error(message), fault_(fault) {}
  CalFileFault fault() const { return fault_; }

 private:
  CalFileFault fault_;
};

// Fills `table` from the calibration file at `path`: exactly kCalFileBytes from a regular
// file, opened without waiting, so that a pipe or a device named here is refused rather than
// waited on or read without end. On any failure raises CalFileReadError and leaves `table` as
// it was.
void ReadCalFile(const std::string& path, CalTable& table);

// The current directory, "/", and the local time as "YYYY-MM-DD HH-MM", then ".bin".
std::string DefaultCalFileName();
std::string DefaultCalFileName(std::string_view directory, const std::tm& localTime);

// Writes the table of `c` to `path`, used as given (no extension added, relative to the
// current directory), through SaveFile: never a partial file, an existing one left exactly as
// it was on any failure, "Cannot create file <path>" for a name that cannot be made or a file
// that may not be written, "Cannot write file <path>: <reason>" when the data did not reach
// the disk. Before anything is touched, a refusal when either coefficient is NotSet
// (RequireMeasured).
void WriteCalFile(const std::string& path, const Coefficients& c);

// "Cannot write file <path>: the offset or gain has not been measured" when either coefficient
// is NotSet: a coefficient can still be unmeasured when the pages were changed by the page
// control's own navigation, and its table would be meaningless.
void RequireMeasured(const std::string& path, const Coefficients& c);

// Writes `bytes`, a whole calibration file as EncodeCalTable gives it, as WriteCalFile writes
// its table: for a caller that formed the table once and hands the same bytes on. Bytes of
// another length are refused before anything is touched.
void WriteCalFileBytes(const std::string& path, std::string_view bytes);

namespace detail {

// As above, with the calls that put the data on the disk replaced (see FileWriter).
void WriteCalFile(const std::string& path, const Coefficients& c, const FileWriter& writer);
void WriteCalFileBytes(const std::string& path, std::string_view bytes, const FileWriter& writer);

}  // namespace detail

}  // namespace calib
