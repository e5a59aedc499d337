#pragma once
// What the writer helper writes for a seed, so that a test can tell each writer's content,
// and any mix of two, from the other.

#include <cstddef>
#include <string>

namespace calib::file_test {

inline std::string HelperContent(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed * 37 + i * 11 + i / 256);
  return bytes;
}

}  // namespace calib::file_test
