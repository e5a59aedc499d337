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

// `bytes` as the tools show outside text: C0 controls, DEL and bytes that are not valid UTF-8 as
// "\xHH", the C1 controls as "\u0080" to "\u009f", the backslash as "\\"; for a server's
// notice on the terminal, and a host's name that is not UTF-8 sent to the lab.
std::string EscapedText(std::string_view bytes);

}  // namespace lab::detail
