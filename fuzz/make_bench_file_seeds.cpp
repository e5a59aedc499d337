// Writes the bench-file seeds too big to keep in the repository into the directory given: texts
// as long and as deep as the library will read (1 MiB), so that the fuzzer starts from there
// rather than having to grow them.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "seed_folder.h"

namespace {

constexpr std::size_t kMaxBenchFileBytes = std::size_t{1} << 20;  // the reader's bound

bool Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

// A valid bench: one board with the longest name, padded with blanks to the reader's bound.
std::string LongestValidBench() {
  std::string text = R"({"boards": [{"present": true, "name": ")" + std::string(4096, 'N') +
                     R"("}], "inputVolts": 1})";
  text.resize(kMaxBenchFileBytes, ' ');
  return text;
}

// Nested as deep as the bound allows: [[[...]]] and {"a":{"a":...0}}.
std::string DeepestArrays() {
  return std::string(kMaxBenchFileBytes / 2, '[') + std::string(kMaxBenchFileBytes / 2, ']');
}

std::string DeepestObjects() {
  constexpr std::size_t kLevels = kMaxBenchFileBytes / 6;
  std::string text;
  for (std::size_t k = 0; k < kLevels; ++k) text += "{\"a\":";
  return text + "0" + std::string(kLevels, '}');
}

// As many distinct keys as fit, all unknown: refused, but only after every one was parsed.
std::string ManyKeys() {
  std::string text = "{";
  for (int k = 0; text.size() < kMaxBenchFileBytes - 32; ++k) {
    text += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":0";
  }
  return text + "}";
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = SeedFolder(argc, argv);
  if (const int* status = std::get_if<int>(&folder)) return *status;
  const std::filesystem::path& dir = std::get<std::filesystem::path>(folder);
  // longest_valid.json last: the build takes it as the sign that all are there.
  const bool ok = Write(dir / "deepest_arrays.json", DeepestArrays()) &&
                  Write(dir / "deepest_objects.json", DeepestObjects()) &&
                  Write(dir / "many_keys.json", ManyKeys()) &&
                  Write(dir / "longest_valid.json", LongestValidBench());
  return ok ? 0 : 1;
}
