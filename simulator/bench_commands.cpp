/*
 * Turns korvex-bench command lines into changes to a BenchConfig, and prints a bench for a person
 * to read. A static table maps each verb to its argument count and to a lambda that parses the
 * words and edits the bench. ApplyBenchCommand finds the verb, checks the count, runs the lambda
 * on a copy and keeps the copy only when no UsageError escapes. The parsers take decimal or 0x hex
 * whole numbers, finite reals, on/off switches, operation words and UTF-8 names, and check them
 * against the FieldRange limits from bench_ranges.h. DescribeBench prints the bench-wide settings
 * first, then a few lines per board.
 */
#include "simulator/bench_commands.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <utility>

#include "simulator/bench_ranges.h"

namespace korvex_sim {

// Printed for --help. The limits it states are enforced below through the ranges from
// bench_ranges.h, not read from this text, so a change to one does not carry over to the other.
const char kBenchToolHelp[] = R"(korvex-bench: shows and changes the simulated bench of boards.

usage: korvex-bench [--file PATH] VERB [ARGUMENTS]
       korvex-bench --help

The bench is the JSON file named by --file or, without it, by the environment variable
KORVEX_BENCH; the simulated board library reads the same variable and picks up every change
on its next call. A file that does not exist yet starts from the built-in default bench: one
TR-340 (product id 0x8040) at index 0. Every change writes a new file beside the old one and
renames it into place, so the library never sees half a file; only where the folder may not
be written is the file written in place. Each change holds an exclusive lock (flock) on the
file .NAME.lock beside the bench, NAME being the bench's, from the read to the write, so that
changes made at the same time all land; where no lock file can be made there, the bench
itself is locked. On bad input nothing is written and the exit status is 2; a file that
cannot be read or written gives 1.

BOARD is a board index, 0 to 7; RANGE a range index, 0 to 7 (0-10 V, +-10 V, 0-5 V, +-5 V,
0-2 V, +-2 V, 0-1 V, +-1 V). Whole numbers may be written in hex with 0x in front. A value
outside the range given for it is refused, as it is in the bench file.

Bench:
  show                          print the bench
  input VOLTS                   apply VOLTS, -100 to 100, to channel 0 of every board
  seed N                        seed of the noise, 0 to 18446744073709551615; the same seed
                                repeats the same readings
  reserved on|off               whether the reserved index -3 answers (for the first present
                                board whose product id is of the family)
  extra-bits MASK               further bits the device mask reports, 0 to 4294967295
                                (indexes without a board do not answer)
  reset                         go back to the built-in default bench

Boards:
  plug BOARD                    plug the board in, present or not, and count the plug: it
                                starts afresh (factory calibration, range 0 single-ended),
                                even when the library made no call while it was out
  unplug BOARD                  take the board away (its settings are kept for a later plug)
  product BOARD ID              product id, 0 to 4294967295, e.g. 0x8040 (TR-340) or 0x8150
  name BOARD TEXT               the name the board reports: UTF-8, at most 4096 bytes
  cal-support BOARD on|off      whether the board supports calibration
  gain BOARD RATIO              gain error, -0.5 to 0.5: 0.001 reads 0.1 % high
  offset BOARD COUNTS           offset error for single-ended input, -65536 to 65536
  offset-diff BOARD COUNTS      offset error for differential input, -65536 to 65536
  noise BOARD COUNTS            standard deviation of the noise, 0 to 65536
  range-gain BOARD RANGE RATIO|off
                                gain error in one range only, -0.5 to 0.5 (off: the
                                board's own)
  range-offset BOARD RANGE COUNTS|off
                                offset error in one range only, both input modes, -65536
                                to 65536
  clear-overrides BOARD         drop every per-range error of the board

Faults:
  fault BOARD OP STATUS [CALLS] make OP fail with STATUS, 1 to 4294967295, for the next CALLS
                                calls: -1 to 2147483647 but not 0, where -1 (or leaving it
                                out) means every call. OP is one of scan (ADC_GetScan),
                                query (QueryDeviceInfo), config (ADC_SetConfig),
                                cal (ADC_SetCal)
  clear-faults BOARD            remove the board's faults
  name-size BOARD N|off         report N, -2147483648 to 2147483647, as the name size,
                                however long the name (a negative N arrives as its 32-bit
                                two's complement, far beyond any buffer)
  stuck BOARD COUNT|off         every reading returns COUNT, 0 to 65535

Examples:
  korvex-bench input -9.5
  korvex-bench --file bench.json gain 0 0.002
  korvex-bench fault 0 scan 7 3
)";

namespace {

using Words = std::vector<std::string>;

// No escaping is done: a quote inside the text shows as it is. This is used in error messages and
// for the board name in DescribeBench.
std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Numbers must be the whole word: "1.5V" or "" are refused.
double ParseReal(const std::string& word, const char* what, const FieldRange& range) {
  double value = 0;
  const char* last = word.data() + word.size();
  const auto [end, error] = std::from_chars(word.data(), last, value);
  // std::from_chars takes no leading '+' or whitespace and stops at the first byte it cannot use,
  // so "1.5V" ends at 'V' and is refused. It accepts "inf" and "nan", which the isfinite test then
  // refuses. A value beyond a double's range, such as "1e400", fails with result_out_of_range.
  if (word.empty() || error != std::errc() || end != last || !std::isfinite(value)) {
    throw UsageError(std::string(what) + " must be a number, not " + Quoted(word));
  }
  // The range test comes after the finiteness test, so an infinite value is reported as "not a
  // number" rather than as out of range.
  if (!range.Holds(value)) {
    throw UsageError(std::string(what) + " must lie in " + RangeText(range) + ", not " +
                     Quoted(word));
  }
  return value;
}

// Strips an optional '-', then an optional 0x or 0X, and parses the rest as an unsigned magnitude
// in base 16 or 10. A second sign ("--5", "-+5") or a '+' is refused because unsigned from_chars
// takes no sign. "-0" is accepted as 0.
template <typename Int>
Int ParseWhole(const std::string& word, const char* what, Int min, Int max) {
  std::string_view text = word;
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  if (hex) text.remove_prefix(2);
  std::uint64_t magnitude = 0;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, magnitude, hex ? 16 : 10);
  // An empty rest, such as "0x" or "-", is refused. A magnitude above 2^64-1 gives
  // result_out_of_range.
  bool ok = !text.empty() && error == std::errc() && end == last;
  std::int64_t negated = 0;
  if (ok && negative) {
    // The magnitude 2^63 maps straight to INT64_MIN, because negating it as an int64 would
    // overflow. Anything larger cannot be negative in 64 bits and is refused.
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    ok = magnitude <= kMinMagnitude;
    negated = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
  }
  if (ok) {
    // std::cmp_* compares signed and unsigned values by their true values. For example, "-1" for a
    // uint32_t field gives negated -1, which fails 0 <= -1 instead of wrapping to 4294967295.
    // Likewise, "-0x80000000" for an int gives -2147483648 and is accepted.
    ok = negative ? std::cmp_greater_equal(negated, min) && std::cmp_less_equal(negated, max)
                  : std::cmp_greater_equal(magnitude, min) && std::cmp_less_equal(magnitude, max);
  }
  if (!ok) {
    throw UsageError(std::string(what) + " must be a whole number from " + std::to_string(min) +
                     " to " + std::to_string(max) + ", not " + Quoted(word));
  }
  // Both casts are exact, because the value was just checked to lie in [min, max] of Int.
  return negative ? static_cast<Int>(negated) : static_cast<Int>(magnitude);
}

template <typename Int>
Int ParseWhole(const std::string& word, const char* what, const FieldRange& range) {
  // The range's bounds are cast to Int, so they must be representable in it for the check to mean
  // anything.
  return ParseWhole<Int>(word, what, static_cast<Int>(range.min), static_cast<Int>(range.max));
}

// What the bench file can hold: a JSON text, which is UTF-8.
std::string ParseName(const std::string& word) {
  // The size is checked before the dump, so an oversized word is refused without building JSON
  // from it.
  if (word.size() > kMaxNameBytes) {
    throw UsageError("TEXT must be at most " + std::to_string(kMaxNameBytes) + " bytes, not " +
                     std::to_string(word.size()));
  }
  try {
    // nlohmann's dump with its default strict error handler throws type_error on bytes that are
    // not valid UTF-8. Only that exception matters here, and the dumped text is discarded.
    static_cast<void>(nlohmann::json(word).dump());
  } catch (const nlohmann::json::type_error&) {
    throw UsageError("TEXT must be UTF-8 text");
  }
  return word;
}

int ParseIndex(const std::string& word, const char* what) {
  // kBoards is 8, so this accepts 0 to 7.
  return ParseWhole<int>(word, what, 0, kBoards - 1);
}

bool ParseSwitch(const std::string& word, const char* what) {
  // The match is exact and case-sensitive: "ON" or "1" is refused.
  if (word == "on") return true;
  if (word == "off") return false;
  throw UsageError(std::string(what) + " must be on or off, not " + Quoted(word));
}

// The words for the operations, as OP on the command line.
struct OperationWord {
  Operation op;
  const char* word;
};
// ParseOperation and OperationName both walk this table. A new Operation needs a row here, or OP
// cannot name it and OperationName gives "?". The bench file has its own key table in
// bench_json.cpp.
constexpr OperationWord kOperationWords[] = {
    {Operation::GetScan, "scan"},
    {Operation::QueryDeviceInfo, "query"},
    {Operation::SetConfig, "config"},
    {Operation::SetCal, "cal"},
};

Operation ParseOperation(const std::string& word) {
  for (const OperationWord& entry : kOperationWords) {
    if (word == entry.word) return entry.op;
  }
  throw UsageError("OP must be scan, query, config or cal, not " + Quoted(word));
}

const char* OperationName(Operation op) {
  for (const OperationWord& entry : kOperationWords) {
    if (entry.op == op) return entry.word;
  }
  // Reached only for an Operation with no row in kOperationWords.
  return "?";
}

// The stream keeps its default six significant digits, so this is for display only. For example,
// 1234567.0 prints as "1.23457e+06" and 0.0012345678 as "0.00123457", while the stored value is
// unchanged.
std::string Number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  // The width is a minimum with zero fill, in upper-case hex. Hex(0x8040, 4) gives "0x8040", and
  // Hex(0x12345, 4) gives "0x12345" without truncation. Sixteen bytes hold "0x", eight digits and
  // the NUL.
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// One row of the verb table. apply edits the bench it is given, returns the line that reports the
// change, and throws UsageError on bad arguments.
struct Verb {
  const char* usage;  ///< the arguments, as the help gives them
  // Counts exclude the verb itself. ApplyBenchCommand refuses any other count before apply runs.
  std::size_t minArgs;
  std::size_t maxArgs;
  std::function<std::string(BenchConfig&, const Words&)> apply;
};

std::string BoardSetting(BenchConfig& bench, const Words& args, const char* what,
                         const std::function<void(BoardConfig&)>& set) {
  // Callers that take a value parse it before calling this, so with a bad board and a bad value
  // the value's error is reported. In "product 9 zz", for instance, the ID error is the one
  // raised.
  const int board = ParseIndex(args[0], "BOARD");
  set(bench.boards[board]);
  return "board " + std::to_string(board) + ": " + what;
}

std::string RangeOverride(BenchConfig& bench, const Words& args, const char* what,
                          const FieldRange& valueRange,
                          std::array<std::optional<double>, kRanges> BoardConfig::*overrides) {
  const int board = ParseIndex(args[0], "BOARD");
  const int range = ParseWhole<int>(args[1], "RANGE", 0, kRanges - 1);
  std::optional<double> value;
  // "off" leaves the entry empty, which makes the board's own error apply in that range again.
  if (args[2] != "off") value = ParseReal(args[2], what, valueRange);
  (bench.boards[board].*overrides)[range] = value;
  return "board " + std::to_string(board) + ": " + what + " in range " + std::to_string(range) +
         (value ? " set to " + Number(*value) : " follows the board's own");
}

const std::map<std::string, Verb>& Verbs() {
  // Built once, on first use. "show" is not in the table: IsReadOnlyVerb names it, and
  // ApplyBenchCommand refuses it as an unknown verb.
  static const std::map<std::string, Verb> verbs = {
      {"input",
       {"VOLTS", 1, 1,
        [](BenchConfig& bench, const Words& args) {
          bench.inputVolts = ParseReal(args[0], "VOLTS", kInputVoltsRange);
          return "channel 0 input: " + Number(bench.inputVolts) + " V";
        }}},
      {"seed",
       {"N", 1, 1,
        [](BenchConfig& bench, const Words& args) {
          // No FieldRange is used here: the bounds are the whole uint64_t range, so
          // "0xFFFFFFFFFFFFFFFF" is accepted and "-1" is refused.
          bench.seed =
              ParseWhole<std::uint64_t>(args[0], "N", 0, std::numeric_limits<std::uint64_t>::max());
          return "noise seed: " + std::to_string(bench.seed);
        }}},
      {"reserved",
       {"on|off", 1, 1,
        [](BenchConfig& bench, const Words& args) {
          bench.reservedAnswers = ParseSwitch(args[0], "the reserved index");
          return std::string("reserved index -3 ") +
                 (bench.reservedAnswers ? "answers" : "does not answer");
        }}},
      {"extra-bits",
       {"MASK", 1, 1,
        [](BenchConfig& bench, const Words& args) {
          bench.extraDeviceBits = ParseWhole<std::uint32_t>(args[0], "MASK", kWord32Range);
          return "extra device bits: " + Hex(bench.extraDeviceBits, 8);
        }}},
      {"reset",
       {"", 0, 0,
        [](BenchConfig& bench, const Words&) {
          // This replaces everything, including plug counts, faults and overrides of every board.
          bench = DefaultBench();
          return std::string("the default bench");
        }}},
      {"plug",
       {"BOARD", 1, 1,
        [](BenchConfig& bench, const Words& args) {
          // A board that is already present still counts a plug, so a second "plug" makes it start
          // afresh as well.
          return BoardSetting(bench, args, "plugged in", [](BoardConfig& b) {
            b.present = true;
            ++b.plugs;  // wraps after the last count, which is still a change
          });
        }}},
      {"unplug",
       {"BOARD", 1, 1,
        [](BenchConfig& bench, const Words& args) {
          // Only presence changes. Errors, faults and the plug count stay for a later plug.
          return BoardSetting(bench, args, "unplugged", [](BoardConfig& b) { b.present = false; });
        }}},
      {"product",
       {"BOARD ID", 2, 2,
        [](BenchConfig& bench, const Words& args) {
          // The ID is parsed before BoardSetting parses BOARD, so a bad ID is reported first.
          const auto id = ParseWhole<std::uint32_t>(args[1], "ID", kWord32Range);
          return BoardSetting(bench, args, "product id set",
                              [&](BoardConfig& b) { b.productId = id; });
        }}},
      {"name",
       {"BOARD TEXT", 2, 2,
        [](BenchConfig& bench, const Words& args) {
          // ParseName rejects over-long or non-UTF-8 text before any board is touched.
          const std::string name = ParseName(args[1]);
          return BoardSetting(bench, args, "name set", [&](BoardConfig& b) { b.name = name; });
        }}},
      {"cal-support",
       {"BOARD on|off", 2, 2,
        [](BenchConfig& bench, const Words& args) {
          const bool on = ParseSwitch(args[1], "calibration support");
          return BoardSetting(bench, args, on ? "supports calibration" : "lacks calibration",
                              [&](BoardConfig& b) { b.calSupport = on; });
        }}},
      {"gain",
       {"BOARD RATIO", 2, 2,
        [](BenchConfig& bench, const Words& args) {
          const double value = ParseReal(args[1], "RATIO", kGainErrorRange);
          return BoardSetting(bench, args, "gain error set",
                              [&](BoardConfig& b) { b.gainError = value; });
        }}},
      {"offset",
       {"BOARD COUNTS", 2, 2,
        [](BenchConfig& bench, const Words& args) {
          const double value = ParseReal(args[1], "COUNTS", kOffsetErrorRange);
          return BoardSetting(bench, args, "single-ended offset error set",
                              [&](BoardConfig& b) { b.offsetError = value; });
        }}},
      {"offset-diff",
       {"BOARD COUNTS", 2, 2,
        [](BenchConfig& bench, const Words& args) {
          const double value = ParseReal(args[1], "COUNTS", kOffsetErrorRange);
          return BoardSetting(bench, args, "differential offset error set",
                              [&](BoardConfig& b) { b.offsetErrorDiff = value; });
        }}},
      {"noise",
       {"BOARD COUNTS", 2, 2,
        [](BenchConfig& bench, const Words& args) {
          // kNoiseRange bounds the standard deviation, which the help gives as 0 to 65536 counts.
          const double value = ParseReal(args[1], "COUNTS", kNoiseRange);
          return BoardSetting(bench, args, "noise set", [&](BoardConfig& b) { b.noise = value; });
        }}},
      {"range-gain",
       {"BOARD RANGE RATIO|off", 3, 3,
        [](BenchConfig& bench, const Words& args) {
          return RangeOverride(bench, args, "gain error", kGainErrorRange,
                               &BoardConfig::gainErrorByRange);
        }}},
      {"range-offset",
       {"BOARD RANGE COUNTS|off", 3, 3,
        [](BenchConfig& bench, const Words& args) {
          return RangeOverride(bench, args, "offset error", kOffsetErrorRange,
                               &BoardConfig::offsetErrorByRange);
        }}},
      {"clear-overrides",
       {"BOARD", 1, 1,
        [](BenchConfig& bench, const Words& args) {
          return BoardSetting(bench, args, "per-range errors cleared", [](BoardConfig& b) {
            // Assigning {} resets every range entry to empty in one step, for both arrays.
            b.gainErrorByRange = {};
            b.offsetErrorByRange = {};
          });
        }}},
      {"fault",
       {"BOARD OP STATUS [CALLS]", 3, 4,
        [](BenchConfig& bench, const Words& args) {
          const Operation op = ParseOperation(args[1]);
          // The lower bound 1 is given here because status 0 means "no fault" in Fault, and the
          // upper bound comes from the file's range.
          const auto status = ParseWhole<std::uint32_t>(
              args[2], "STATUS", 1, static_cast<std::uint32_t>(kFaultStatusRange.max));
          const int calls =
              args.size() > 3 ? ParseWhole<int>(args[3], "CALLS", kFaultRemainingRange) : -1;
          // A count of 0 is refused separately because a fault with remaining 0 never fires, and
          // FaultText would not even show it.
          if (calls == 0) throw UsageError("CALLS must be -1 (every call) or 1 or more, not 0");
          // For "fault 0 scan 7 3", this builds "scan fails with status 7 for the next 3 calls".
          // With CALLS left out it builds "... on every call".
          const std::string what =
              std::string(OperationName(op)) + " fails with status " + std::to_string(status) +
              (calls < 0
                   ? " on every call"
                   : " for the next " + std::to_string(calls) + " call" + (calls == 1 ? "" : "s"));
          // `what` outlives the call, and BoardSetting copies the characters into its returned
          // string.
          return BoardSetting(bench, args, what.c_str(), [&](BoardConfig& b) {
            // Only this operation's fault is replaced. The board's other operations keep theirs.
            b.faults[op] = Fault{status, calls};
          });
        }}},
      {"clear-faults",
       {"BOARD", 1, 1,
        [](BenchConfig& bench, const Words& args) {
          return BoardSetting(bench, args, "faults cleared",
                              [](BoardConfig& b) { b.faults = Faults{}; });
        }}},
      {"name-size",
       {"BOARD N|off", 2, 2,
        [](BenchConfig& bench, const Words& args) {
          std::optional<std::int64_t> size;
          if (args[1] != "off") {
            // kNameSizeRange holds the signed 32-bit values the help lists, stored widened to
            // int64_t.
            size = ParseWhole<std::int64_t>(args[1], "N", kNameSizeRange);
          }
          return BoardSetting(bench, args,
                              size ? "reports a fixed name size" : "reports its name size",
                              [&](BoardConfig& b) { b.nameSizeOverride = size; });
        }}},
      {"stuck",
       {"BOARD COUNT|off", 2, 2,
        [](BenchConfig& bench, const Words& args) {
          std::optional<std::uint16_t> count;
          if (args[1] != "off")
            count = ParseWhole<std::uint16_t>(args[1], "COUNT", kStuckCountRange);
          return BoardSetting(bench, args, count ? "reading stuck" : "reading follows the input",
                              [&](BoardConfig& b) { b.stuckCount = count; });
        }}},
  };
  return verbs;
}

std::string FaultText(const BoardConfig& board) {
  std::string text;
  for (Operation op : kOperations) {
    const Fault& fault = board.faults[op];
    // Status 0 or remaining 0 both mean the fault will not fire, so it is left out. Fault {7, 3}
    // on scan and {9, -1} on cal give "scan status 7 (next 3 calls), cal status 9 (every call)".
    if (fault.status == 0 || fault.remaining == 0) continue;
    text += std::string(text.empty() ? "" : ", ") + OperationName(op) + " status " +
            std::to_string(fault.status) +
            (fault.remaining < 0 ? " (every call)"
                                 : " (next " + std::to_string(fault.remaining) + " calls)");
  }
  return text;
}

std::string OverrideText(const BoardConfig& board) {
  std::string text;
  // Entries are listed by range, with gain before offset in each. Gain 0.01 and offset -3 in range
  // 1 give "range 1 gain 0.01, range 1 offset -3".
  for (int r = 0; r < kRanges; ++r) {
    if (board.gainErrorByRange[r]) {
      text += (text.empty() ? "" : ", ") + std::string("range ") + std::to_string(r) + " gain " +
              Number(*board.gainErrorByRange[r]);
    }
    if (board.offsetErrorByRange[r]) {
      text += (text.empty() ? "" : ", ") + std::string("range ") + std::to_string(r) + " offset " +
              Number(*board.offsetErrorByRange[r]);
    }
  }
  return text;
}

}  // namespace

bool IsReadOnlyVerb(const std::string& verb) {
  return verb == "show";
}

std::string ApplyBenchCommand(BenchConfig& bench, const std::vector<std::string>& words) {
  if (words.empty()) throw UsageError("no verb given (korvex-bench --help lists them)");
  // Verbs() returns the same static map on every call, so comparing this iterator with a second
  // call's end() is valid.
  const auto verb = Verbs().find(words[0]);
  if (verb == Verbs().end()) {
    throw UsageError("unknown verb " + Quoted(words[0]) + " (korvex-bench --help lists them)");
  }
  const Words args(words.begin() + 1, words.end());
  if (args.size() < verb->second.minArgs || args.size() > verb->second.maxArgs) {
    // The usage string is "usage: korvex-bench fault BOARD OP STATUS [CALLS]" for fault. For
    // reset, whose usage is empty, no trailing space is added.
    throw UsageError("usage: korvex-bench " + words[0] + (*verb->second.usage ? " " : "") +
                     verb->second.usage);
  }
  // The verb edits a copy, and the copy is moved into `bench` only after apply returns. A
  // UsageError thrown partway through therefore leaves `bench` exactly as it was.
  BenchConfig changed = bench;
  std::string what = verb->second.apply(changed, args);
  bench = std::move(changed);
  return what;
}

std::string DescribeBench(const BenchConfig& bench) {
  std::ostringstream out;
  out << "input " << Number(bench.inputVolts) << " V on channel 0, noise seed " << bench.seed
      << ", reserved index -3 " << (bench.reservedAnswers ? "answers" : "does not answer");
  // The mask is shown only when some bit is set.
  if (bench.extraDeviceBits) out << ", extra device bits " << Hex(bench.extraDeviceBits, 8);
  out << "\n";
  for (int i = 0; i < kBoards; ++i) {
    const BoardConfig& board = bench.boards[i];
    // An absent board keeps its settings in the bench, but only this one line is printed for it.
    if (!board.present) {
      out << "board " << i << ": not present\n";
      continue;
    }
    out << "board " << i << ": " << Hex(board.productId, 4) << " " << Quoted(board.name)
        << (board.calSupport ? ", supports calibration" : ", no calibration support") << "\n";
    out << "  gain error " << Number(board.gainError) << ", offset " << Number(board.offsetError)
        << " counts (differential " << Number(board.offsetErrorDiff) << "), noise "
        << Number(board.noise) << " counts\n";
    if (const std::string overrides = OverrideText(board); !overrides.empty()) {
      out << "  per range: " << overrides << "\n";
    }
    if (const std::string faults = FaultText(board); !faults.empty()) {
      out << "  faults: " << faults << "\n";
    }
    // The plug count is shown only once it is non-zero. After wrapping back to 0, the line
    // disappears again.
    if (board.plugs) {
      out << "  plugged in " << board.plugs << (board.plugs == 1 ? " time" : " times") << "\n";
    }
    if (board.nameSizeOverride) out << "  reports name size " << *board.nameSizeOverride << "\n";
    if (board.stuckCount) out << "  reading stuck at " << *board.stuckCount << "\n";
  }
  return out.str();
}

}  // namespace korvex_sim
