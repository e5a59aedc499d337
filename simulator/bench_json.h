#pragma once
// The bench file: a BenchConfig as JSON. One reader and one writer, used by the simulated
// library and by korvex-bench alike. readme.md describes the fields.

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
// value of the wrong type or out of its range is an error.
BenchConfig BenchFromJson(std::string_view text);

// The file's text as it is; BenchFileError when it cannot be opened or read.
std::string ReadBenchText(const std::string& path);
BenchConfig ReadBenchFile(const std::string& path);

// Writes a new file beside `path`, syncs it and renames it over `path`, so that a reader sees
// either the old bench or the new one, never a part. An existing file keeps its permissions.
void WriteBenchFile(const std::string& path, const BenchConfig& bench);

}  // namespace korvex_sim
