#pragma once
// The bench file: a BenchConfig as JSON. One reader and one writer, used by the simulated
// library and by korvex-bench alike. readme.md describes the fields.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "simulator/bench.h"

namespace korvex_sim {

// A bench file that cannot be read, parsed or written; the message says where and why.
class BenchFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every field, boards in index order, indented for a person to read.
std::string BenchToJson(const BenchConfig& bench);

// A field left out takes its default (a board left out is not present); an unknown field, a
// value of the wrong type or out of its range (bench_ranges.h), a key given twice, a NUL byte
// or nesting deeper than any field is an error.
BenchConfig BenchFromJson(std::string_view text);

// No bench needs more; a file beyond it is refused rather than read without end.
inline constexpr std::size_t kMaxBenchFileBytes = std::size_t{1} << 20;

// The file's text as it is; BenchFileError when it cannot be read. Only a regular file of at
// most kMaxBenchFileBytes is read, and it is opened without blocking: a named pipe or a device
// is refused, never waited on or read without end.
std::string ReadBenchText(const std::string& path);
BenchConfig ReadBenchFile(const std::string& path);

// Writes the bench through the calibration file's writer (calib::SaveFile): a new file beside
// `path`, synced and renamed over it, so that a reader sees either the old bench or the new
// one; a symbolic link is followed and an existing file keeps its permissions. Where the
// folder may not be written the file is written in place.
void WriteBenchFile(const std::string& path, const BenchConfig& bench);

}  // namespace korvex_sim
