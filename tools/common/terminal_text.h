#pragma once
// Names and paths from outside shown as data, never as commands: to a terminal with the
// control characters escaped, as git's core.quotePath shows a path, and to a spreadsheet with a
// cell that would be read as a formula defused, as OWASP advises against CSV injection.

#include <string>
#include <string_view>

namespace tools {

// `text` with every byte that a terminal could act on escaped: C0 and DEL as "\xHH", the C1
// control characters (U+0080 to U+009F, valid UTF-8) as "\u0080" to "\u009f", bytes that are not
// valid UTF-8 as "\xHH", and the backslash as "\\", so that the escapes cannot be forged. Every
// other character of valid UTF-8 ("€", "±") stays as it is.
std::string TerminalText(std::string_view text);

// A CSV cell's text, before quoting: one that begins with "=", "+", "-", "@", TAB or CR gets a
// leading "'", so that a spreadsheet shows it rather than runs it. A number as the CSV writes
// it is left alone: an optional minus, digits with a decimal point or comma, an exponent.
std::string DefusedCsvCell(std::string_view text);

}  // namespace tools
