/*
 * Checks strict UTF-8 and turns arbitrary bytes into valid text, either by putting U+FFFD in place
 * of each bad byte or by writing bad bytes and control characters as escapes. Both rely on
 * CharacterLength to measure one character at a time.
 */
#include "lab/text_columns.h"

namespace lab::detail {
namespace {

// The length of the valid character at the start of `bytes`, 0 for none (or a NUL).
std::size_t CharacterLength(std::string_view bytes) {
  // Reads bytes[0] unchecked, so callers pass only non-empty views.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(0);
  if (lead == 0) return 0;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Bounds for the second byte, narrowed below for E0, ED, F0 and F4. For example, E0 80 80 fails
  // because after E0 the second byte must be at least A0.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut short at the end counts as invalid.
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  return length;
}

}  // namespace

bool IsText(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t length = CharacterLength(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::string AsText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = CharacterLength(bytes);
    if (length == 0) {
      // Puts one U+FFFD in place of each bad byte, then tries again at the next byte.
      text += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
    } else {
      text.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return text;
}

std::string EscapedText(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto hex = [](unsigned char byte) {
    return std::string{'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
  };
  std::string text;
  while (!bytes.empty()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = CharacterLength(bytes);
    // Invalid bytes, C0 controls and DEL become \xNN, so 0xFF gives "\xff".
    if (length == 0 || lead < 0x20 || lead == 0x7f) {
      text += hex(lead);
      bytes.remove_prefix(1);
      continue;
    }
    if (lead == '\\') {
      text += "\\\\";
    } else if (lead == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0) {
      text += "\\u00";
      text += kHex[static_cast<unsigned char>(bytes[1]) >> 4];
      text += kHex[static_cast<unsigned char>(bytes[1]) & 15];
    } else {
      text.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return text;
}

}  // namespace lab::detail
