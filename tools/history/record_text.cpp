/*
 * Formats history records as text for a person: one summary line per record for a listing, and a
 * block of labelled, aligned fields for one record in full. Every string taken from the record or
 * the caller's name goes through TerminalText before it reaches the output. Numbers are formatted
 * here instead: product ids in hex, coefficients with nine significant digits, and readings as
 * signed volts. Point builds the text of one calibration point from its typed and read values and
 * whatever optional count and readings it has.
 */
#include "tools/history/record_text.h"

#include <cstdio>
#include <string_view>

#include "tools/common/terminal_text.h"

namespace history_cli {
namespace {

using tools::TerminalText;

// At least four uppercase hex digits after 0x: 0x1A gives "0x001A", and a wider value prints all
// its digits, up to "0xFFFFFFFF", which the 16-byte buffer holds.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Each optional part is appended only when present, so a bare point reads "expected 10, observed
// 9.99", and with count 3 and as found 9.5 it becomes "expected 10, observed 9.99, count 3, as
// found +9.50000 V".
std::string Point(const std::string& expected, const std::string& observed,
                  const std::optional<std::uint16_t>& count, const std::optional<double>& asFound,
                  const std::optional<double>& asLeft) {
  std::string text = "expected " + expected + ", observed " + observed;
  if (count) text += ", count " + std::to_string(*count);
  if (asFound) text += ", as found " + Volts(*asFound);
  if (asLeft) text += ", as left " + Volts(*asLeft);
  return text;
}

}  // namespace

// %.9g keeps nine significant digits and drops trailing zeros, so -155.6152321 prints
// "-155.615232" and 2.0 prints "2"; very large or small values switch to exponent form.
std::string Readable(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string Volts(double value) {
  char text[32];
  // The sign is always printed, zero included: 0 gives "+0.00000 V", -0.25 gives "-0.25000 V".
  std::snprintf(text, sizeof text, "%+.5f V", value);
  return text;
}

// Whatever a record holds is shown escaped: a history may come from anywhere, and a board name
// or a path must never move the cursor or forge a line.
std::string RecordLine(const history::Record& r, const std::string& name) {
  // An empty name falls back to the numeric id, and the board's name is added in parentheses only
  // when it has one.
  std::string line = (name.empty() ? std::to_string(r.id) : TerminalText(name)) + "  " +
                     TerminalText(r.time) + "  board " + std::to_string(r.boardIndex) +
                     (r.boardName.empty() ? "" : " (" + TerminalText(r.boardName) + ")") + "  " +
                     TerminalText(r.rangeCaption) + ", " +
                     (r.differential ? "differential" : "single-ended") + "  " +
                     TerminalText(r.file);
  // Only the byte count of the replaced file fits on this line; its SHA-256 is left to
  // RecordDetails.
  if (r.replaced) line += "  (replaced " + std::to_string(r.replaced->bytes) + " bytes)";
  return line + "\n";
}

std::string RecordDetails(const history::Record& r, const std::string& name) {
  std::string text = "record " + (name.empty() ? std::to_string(r.id) : TerminalText(name)) + "\n";
  // Pads each label to twelve columns after two spaces, so a label must be at most twelve
  // characters (every label here is); the value is escaped here, so callers pass raw record text.
  const auto field = [&](const char* name, const std::string& value) {
    text += std::string("  ") + name + std::string(12 - std::string_view(name).size(), ' ') +
            TerminalText(value) + "\n";
  };
  field("time:", r.time);
  field("version:", r.version);
  // The station line appears only when the station has a name or an id; an id without a name shows
  // "(no host name)".
  if (!r.stationId.empty() || !r.stationName.empty())
    field("station:", (r.stationName.empty() ? std::string("(no host name)") : r.stationName) +
                          (r.stationId.empty() ? "" : ", id " + r.stationId));
  if (!r.operatorLogin.empty())
    field("operator:",
          r.operatorLogin + (r.operatorName.empty() ? "" : " (" + r.operatorName + ")"));
  field("board:", "index " + std::to_string(r.boardIndex) + ", product id " + Hex(r.productId) +
                      ", name \"" + r.boardName + "\"" + (r.boardNameCut ? " (cut)" : ""));
  field("range:", std::to_string(r.rangeIndex) + ", " + r.rangeCaption);
  field("input:", r.differential ? "differential" : "single-ended");
  field("reference:", r.reference.empty() ? "not given" : r.reference);
  field("offset:",
        Point(r.offsetExpected, r.offsetObserved, r.offsetCount, r.offsetAsFound, r.offsetAsLeft));
  field("gain:", Point(r.gainExpected, r.gainObserved, r.gainCount, r.gainAsFound, r.gainAsLeft));
  field("CalOffset:", Readable(r.calOffset) + " counts");
  field("CalGain:", Readable(r.calGain));
  field("file:", r.file);
  field("sha256:", r.sha256);
  std::string replaced = "nothing";
  if (r.replaced) {
    replaced = r.replaced->sha256 + " (" + std::to_string(r.replaced->bytes) + " bytes";
    if (r.replaced->mode) {
      char mode[16];
      // The mode prints as at least four octal digits, so a mode of 420 decimal shows ", mode
      // 0644".
      std::snprintf(mode, sizeof mode, ", mode %04o", static_cast<unsigned>(*r.replaced->mode));
      replaced += mode;
    }
    replaced += ")";
  }
  field("replaced:", replaced);
  // Any source other than kAsFoundReplaced is described as the board's previous record.
  field("as found:", r.asFound ? r.asFound->sha256 + " (" +
                                     (r.asFound->source == history::kAsFoundReplaced
                                          ? "the file it replaced"
                                          : "the board's previous record") +
                                     ")"
                               : "not known");
  field("due:", r.due.value_or("not known"));
  // One "note:" line per note, in the order the record holds them.
  for (const history::Note& n : r.notes)
    field("note:", n.time + " " + n.operatorLogin + ": " + n.text);
  if (!r.chain.empty()) field("chain:", r.chain);
  return text;
}

}  // namespace history_cli
