/*
 * Makes text safe to print on a terminal or to open as a spreadsheet cell. TerminalText keeps
 * printable ASCII and valid UTF-8 as they are, and writes control bytes, C1 code points and
 * invalid bytes as hex escapes. DefusedCsvCell puts an apostrophe before a cell that starts like a
 * formula, unless the whole cell reads as a number.
 */
#include "tools/common/terminal_text.h"

#include <cstdint>

namespace tools {
namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

bool Continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of `text` (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF), and its code point; 0 when it is not one.
std::size_t Utf8Sequence(std::string_view text, std::uint32_t& codePoint) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // Only the second byte's range narrows for some leads: after E0 it must lie in A0..BF, so E0 80
  // 80, an overlong form of U+0000, is refused.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong below
    if (lead == 0xED) high = 0x9F;  // surrogates above
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong below
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF above
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text returns 0 before any byte past the end is read.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (!Continuation(byte(k))) return 0;
    codePoint = codePoint << 6 | (byte(k) & 0x3F);
  }
  return length;
}

bool IsCsvNumber(std::string_view text) {
  std::size_t at = text.starts_with('-') ? 1 : 0;
  const auto digits = [&] {
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - start;
  };
  std::size_t mantissa = digits();
  // Either '.' or ',' separates the decimals, and there must be a digit on at least one side:
  // "-.5" and "3," count as numbers, "-e5" does not.
  if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

}  // namespace

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F)
        AppendHex(out, "\\x", byte, 2);
      else if (byte == '\\')
        out += "\\\\";
      else
        out += static_cast<char>(byte);
      ++at;
      continue;
    }
    std::uint32_t codePoint = 0;
    const std::size_t length = Utf8Sequence(text.substr(at), codePoint);
    if (length == 0) {
      AppendHex(out, "\\x", byte, 2);
      ++at;
    } else {
      // ASCII never reaches this branch, so a code point up to 9F here is a C1 control from U+0080
      // to U+009F.
      if (codePoint <= 0x9F)
        AppendHex(out, "\\u", codePoint, 4);
      else
        out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string DefusedCsvCell(std::string_view text) {
  // "-12" starts with '-' but is left as it is, while "-A1" gets the apostrophe.
  static constexpr std::string_view kFormulaStarts = "=+-@\t\r";
  if (text.empty() || kFormulaStarts.find(text.front()) == std::string_view::npos ||
      IsCsvNumber(text))
    return std::string(text);
  std::string defused = "'";
  defused += text;
  return defused;
}

}  // namespace tools
