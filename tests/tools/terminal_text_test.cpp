// What a terminal and a spreadsheet are shown of a name or a path from outside, case by case.
#include <gtest/gtest.h>

#include <string>

#include "tools/common/terminal_text.h"

namespace tools {
namespace {

// One table row shared by both tests below, so each case carries its own label into the failure
// message.
struct Case {
  // Printed after a failing EXPECT_EQ to say which case broke.
  const char* what;
  std::string text;
  // The expected output, byte for byte.
  std::string shown;
};

TEST(TerminalText, EscapesWhatATerminalWouldActOnAndNothingElse) {
  // Control bytes, DEL and two-byte C1 characters are escaped; bytes that are not well-formed
  // UTF-8 (lone, truncated, overlong, surrogate, above U+10FFFF) become lowercase \xNN each; valid
  // UTF-8 passes unchanged. The NUL case needs an explicit length of 3, or the string would stop
  // at its first byte.
  const Case cases[] = {
      {"plain text", "TR-340 board 0 /lab/cal.bin", "TR-340 board 0 /lab/cal.bin"},
      {"empty", "", ""},
      {"cursor up, erase line", "a\x1b[1A\x1b[2Kforged", "a\\x1b[1A\\x1b[2Kforged"},
      {"OSC 8 hyperlink", "\x1b]8;;http://x\x1b\\click\x1b]8;;\x07",
       "\\x1b]8;;http://x\\x1b\\\\click\\x1b]8;;\\x07"},
      {"CR, LF, TAB", "a\rb\nc\td", "a\\x0db\\x0ac\\x09d"},
      {"NUL, unit separator, DEL", std::string("\0\x1f\x7f", 3), "\\x00\\x1f\\x7f"},
      {"the backslash, so that no escape can be forged", "C:\\x1b", "C:\\\\x1b"},
      {"plus-minus and euro stay",
       "\xc2\xb1"
       "10 Volts \xe2\x82\xac",
       "\xc2\xb1"
       "10 Volts \xe2\x82\xac"},
      {"first and last C1 characters", "\xc2\x80|\xc2\x9b|\xc2\x9f", "\\u0080|\\u009b|\\u009f"},
      {"no-break space is not C1", "\xc2\xa0", "\xc2\xa0"},
      {"four bytes stay", "\xf0\x9f\x94\xa7", "\xf0\x9f\x94\xa7"},
      {"a C1 byte alone is not UTF-8",
       "a\x9b"
       "b",
       "a\\x9bb"},
      {"bytes of Latin-1",
       "Gr\xf6\xdf"
       "e",
       "Gr\\xf6\\xdfe"},
      {"a lead byte cut short at the end", "a\xe2\x82", "a\\xe2\\x82"},
      {"a lead byte followed by ASCII", "\xc3(", "\\xc3("},
      {"overlong forms", "\xc0\x80\xe0\x80\xaf", "\\xc0\\x80\\xe0\\x80\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"the replacement character stays", "\xef\xbf\xbd", "\xef\xbf\xbd"},
  };
  // EXPECT rather than ASSERT, so every case is checked even after one fails.
  for (const Case& c : cases) EXPECT_EQ(TerminalText(c.text), c.shown) << c.what;
}

TEST(DefusedCsvCell, AFormulaGetsAQuoteAndANumberDoesNot) {
  // A cell starting with =, +, -, @, TAB or CR gets a leading quote. The exception is a minus that
  // starts a whole number: digits, an optional point or comma part, an optional exponent with
  // digits. So "-", "-." and "-1e" are quoted, but "-.5" and "-2E+20" are not.
  const Case cases[] = {
      {"a hyperlink formula", "=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
      {"a command", "+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"arithmetic", "-1+1", "'-1+1"},
      {"a function", "@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"a leading TAB", "\t=1", "'\t=1"},
      {"a leading CR", "\r=1", "'\r=1"},
      {"a minus alone", "-", "'-"},
      {"a minus and a point", "-.", "'-."},
      {"an exponent without digits", "-1e", "'-1e"},
      {"a board name", "TR-340", "TR-340"},
      {"an equals sign inside", "a=b", "a=b"},
      {"empty", "", ""},
      {"a negative index", "-3", "-3"},
      {"a typed value", "-9.50", "-9.50"},
      {"a typed value with a comma", "-9,50", "-9,50"},
      {"a point first", "-.5", "-.5"},
      {"an exponent", "-1.5e-05", "-1.5e-05"},
      {"an exponent with a plus", "-2E+20", "-2E+20"},
  };
  for (const Case& c : cases) EXPECT_EQ(DefusedCsvCell(c.text), c.shown) << c.what;
}

}  // namespace
}  // namespace tools
