// Writes the calibration-file seeds too big to keep in the repository into the directory
// given: the identity table (131,072 bytes, entry i = i), and one byte short of it and one
// byte over it, the sizes a file cut off or appended to would have.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "seed_folder.h"

namespace {

bool Write(const std::filesystem::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = SeedFolder(argc, argv);
  if (const int* status = std::get_if<int>(&folder)) return *status;
  const std::filesystem::path& dir = std::get<std::filesystem::path>(folder);

  constexpr std::uint32_t kEntries = 65536;
  std::vector<char> identity;
  identity.reserve(2 * kEntries + 1);
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    identity.push_back(static_cast<char>(i & 0xFF));  // little-endian
    identity.push_back(static_cast<char>(i >> 8));
  }
  std::vector<char> shortByOne(identity.begin(), identity.end() - 1);
  std::vector<char> overByOne = identity;
  overByOne.push_back('\0');

  // identity.bin last: the build takes it as the sign that all three are there.
  const bool ok = Write(dir / "identity_short_by_one.bin", shortByOne) &&
                  Write(dir / "identity_over_by_one.bin", overByOne) &&
                  Write(dir / "identity.bin", identity);
  return ok ? 0 : 1;
}
