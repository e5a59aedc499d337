#pragma once
// PostgreSQL's text holds valid UTF-8 without NUL; a station's record may hold any bytes (a
// board name cut inside a character, a path in Latin-1). Such a record keeps its canonical text
// in the lab as well, and its text columns show it readably.

#include <string>
#include <string_view>

namespace lab::detail {

// Valid UTF-8 (RFC 3629: no overlong forms, no surrogates) without NUL.
bool IsText(std::string_view bytes);

// `bytes` with each byte that does not belong to a valid character, and each NUL, replaced by
// U+FFFD.
std::string AsText(std::string_view bytes);

}  // namespace lab::detail
