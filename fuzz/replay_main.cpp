// Runs a fuzz target over files as libFuzzer runs it over the files on its command line: each
// file named, and every regular file of each directory named, in name order, one input each,
// in a heap block of exactly its size so that the sanitizers see any read past its end. A
// directory without a file fails the run, so that a moved corpus cannot pass unnoticed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool RunFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  // A block of exactly the input's size (at least one byte, so the pointer is never null).
  auto input = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(bytes.size(), 1));
  std::copy(bytes.begin(), bytes.end(), input.get());
  LLVMFuzzerTestOneInput(input.get(), bytes.size());
  return true;
}

// The number of inputs run, or -1 when `arg` is neither a readable file nor a directory
// holding one.
int RunArgument(const fs::path& arg) {
  std::error_code error;
  if (!fs::is_directory(arg, error)) return RunFile(arg) ? 1 : -1;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(arg, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (error || files.empty()) {
    std::fprintf(stderr, "no inputs in %s\n", arg.c_str());
    return -1;
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    if (!RunFile(file)) return -1;
  }
  return static_cast<int>(files.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const int ran = RunArgument(argv[i]);
    if (ran < 0) return 1;
    std::printf("%s: %d input%s\n", argv[i], ran, ran == 1 ? "" : "s");
  }
  return 0;
}
