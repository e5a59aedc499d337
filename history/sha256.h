#pragma once
// SHA-256 (Nettle) as the history shows and stores it: 64 lowercase hexadecimal digits.

#include <cstddef>
#include <string>
#include <string_view>

namespace history {

inline constexpr std::size_t kSha256HexDigits = 64;

std::string Sha256Hex(std::string_view bytes);

}  // namespace history
