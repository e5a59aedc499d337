/*
 * Converts a BenchConfig to and from the bench file's JSON text, and reads and writes that file.
 * Writing builds an ordered_json with fields in a fixed order: ids and the device mask as hex
 * text, empty optionals as null, and bytes in a name that are not UTF-8 replaced. Reading first
 * parses strictly, refusing a NUL, a repeated key, or too deep or too wide a nesting. It then
 * checks each object's keys and each value's type and range, starting from the defaults so that an
 * absent field keeps its default. Every failure is a BenchFileError that names the field's path;
 * ReadBenchFile adds the file's path in front.
 */
#include "simulator/bench_json.h"

#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "calib/file_read.h"
#include "calib/file_write.h"
#include "simulator/bench_ranges.h"

namespace korvex_sim {

namespace {

using Json = nlohmann::ordered_json;

struct FaultField {
  const char* key;
  Operation op;
};
// This table is used for both writing and reading. ReadBoard also lists these keys by hand for
// CheckObject, so a new operation needs both places changed.
constexpr FaultField kFaultFields[] = {
    {"getScan", Operation::GetScan},
    {"queryDeviceInfo", Operation::QueryDeviceInfo},
    {"setConfig", Operation::SetConfig},
    {"setCal", Operation::SetCal},
};

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  // Writes at least `digits` upper-case hex digits with 0x in front. Product ids use 4 and the
  // device mask uses 8.
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

template <typename T>
Json Optional(const std::optional<T>& value) {
  // An empty optional is written as null, and the readers treat null as absent.
  return value ? Json(*value) : Json(nullptr);
}

Json OverridesToJson(const std::array<std::optional<double>, kRanges>& overrides) {
  Json list = Json::array();
  // All kRanges entries are written, while ReadOverrides also accepts a shorter list.
  for (const auto& value : overrides) list.push_back(Optional(value));
  return list;
}

Json BoardToJson(const BoardConfig& board) {
  Json faults = Json::object();
  // Every operation is written, including those without a fault, which appear with status 0.
  for (const FaultField& field : kFaultFields) {
    const Fault& fault = board.faults[field.op];
    faults[field.key] = {{"status", fault.status}, {"remaining", fault.remaining}};
  }
  // There are fourteen keys here. kMostFields in ParseStrictly and the key list in ReadBoard must
  // grow with them, or a file written here could not be read back.
  return {
      {"present", board.present},
      {"plugs", board.plugs},
      {"productId", Hex(board.productId, 4)},
      {"name", board.name},
      {"calSupport", board.calSupport},
      {"gainError", board.gainError},
      {"offsetError", board.offsetError},
      {"offsetErrorDiff", board.offsetErrorDiff},
      {"noise", board.noise},
      {"gainErrorByRange", OverridesToJson(board.gainErrorByRange)},
      {"offsetErrorByRange", OverridesToJson(board.offsetErrorByRange)},
      {"faults", faults},
      {"nameSizeOverride", Optional(board.nameSizeOverride)},
      {"stuckCount", Optional(board.stuckCount)},
  };
}

// Reading: every check names the field, e.g. "boards[2].faults.getScan.status".
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  // Marked [[noreturn]] so that callers such as ReadInteger may end on a Fail without a return.
  throw BenchFileError(where + ": " + what);
}

void CheckObject(const Json& value, const std::string& where,
                 std::initializer_list<std::string_view> known) {
  // An empty `where` means the top level. An unknown key there is reported by its bare name, and
  // elsewhere by its path, such as "boards[1].colour". Keys that are absent are not checked here.
  if (!value.is_object()) Fail(where.empty() ? "bench" : where, "must be an object");
  for (const auto& item : value.items()) {
    bool isKnown = false;
    for (std::string_view key : known) isKnown = isKnown || item.key() == key;
    if (!isKnown) Fail(where.empty() ? item.key() : where + "." + item.key(), "unknown field");
  }
}

std::string Member(const std::string& where, const char* key) {
  return where.empty() ? key : where + "." + key;
}

bool ReadBool(const Json& value, const std::string& where) {
  // Only JSON true and false are accepted; 0, 1 and "true" are refused.
  if (!value.is_boolean()) Fail(where, "must be true or false");
  return value.get<bool>();
}

std::string RangeMessage(const FieldRange& range) {
  return "must lie in " + RangeText(range);
}

double ReadNumber(const Json& value, const std::string& where, const FieldRange& range) {
  // JSON integers pass this test as well as reals and are converted to double. JSON text cannot
  // hold NaN or infinity.
  if (!value.is_number()) Fail(where, "must be a number");
  const double number = value.get<double>();
  if (!range.Holds(number)) Fail(where, RangeMessage(range));
  return number;
}

std::int64_t ReadInteger(const Json& value, const std::string& where, std::int64_t min,
                         std::int64_t max) {
  // nlohmann stores a non-negative integer as unsigned and a negative one as signed, hence two
  // branches. The unsigned one is compared as uint64_t, so a value above INT64_MAX cannot wrap. A
  // real such as 3.0 is neither, and is refused as not whole.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(max)) {
      return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
  } else if (value.is_number_integer()) {
    const std::int64_t n = value.get<std::int64_t>();
    if (n >= min && n <= max) return n;
  } else {
    Fail(where, "must be a whole number");
  }
  // Reached only by an integer outside [min, max].
  Fail(where, "must lie in " + std::to_string(min) + " to " + std::to_string(max));
}

std::int64_t ReadInteger(const Json& value, const std::string& where, const FieldRange& range) {
  return ReadInteger(value, where, static_cast<std::int64_t>(range.min),
                     static_cast<std::int64_t>(range.max));
}

// A number, or a text in decimal or with 0x in front, so that ids can be written in hex.
std::uint32_t ReadId(const Json& value, const std::string& where) {
  if (!value.is_string()) {
    return static_cast<std::uint32_t>(ReadInteger(value, where, kWord32Range));
  }
  const std::string& text = value.get_ref<const std::string&>();
  // "0x" alone is not more than two bytes, so it falls to the decimal parse, which stops at 'x'
  // and is refused.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* first = text.data() + (hex ? 2 : 0);
  const char* last = text.data() + text.size();
  std::uint32_t id = 0;
  // Both "0x8040" and "32832" give 32832. Signs and spaces are refused, and a value above 32 bits,
  // such as "0x100000000", fails with out_of_range.
  const auto [end, error] = std::from_chars(first, last, id, hex ? 16 : 10);
  if (error != std::errc() || end != last || first == last) {
    Fail(where, "must be a 32-bit number such as \"0x8040\"");
  }
  return id;
}

void ReadOverrides(const Json& value, const std::string& where, const FieldRange& range,
                   std::array<std::optional<double>, kRanges>& overrides) {
  if (!value.is_array() || value.size() > kRanges) {
    Fail(where, "must be a list of up to 8 numbers or nulls, by range");
  }
  // Entries past the list's end, and null entries, keep their empty default. A bad entry is
  // reported by its path, such as "boards[0].gainErrorByRange[3]".
  for (std::size_t r = 0; r < value.size(); ++r) {
    if (!value[r].is_null()) {
      overrides[r] = ReadNumber(value[r], where + "[" + std::to_string(r) + "]", range);
    }
  }
}

Fault ReadFault(const Json& value, const std::string& where) {
  CheckObject(value, where, {"status", "remaining"});
  // A missing field stays 0, so a fault object without a status is no fault.
  Fault fault;
  if (value.contains("status")) {
    fault.status = static_cast<std::uint32_t>(
        ReadInteger(value["status"], where + ".status", kFaultStatusRange));
  }
  if (value.contains("remaining")) {
    fault.remaining = static_cast<int>(
        ReadInteger(value["remaining"], where + ".remaining", kFaultRemainingRange));
  }
  return fault;
}

BoardConfig ReadBoard(const Json& value, const std::string& where) {
  CheckObject(value, where,
              {"present", "plugs", "productId", "name", "calSupport", "gainError", "offsetError",
               "offsetErrorDiff", "noise", "gainErrorByRange", "offsetErrorByRange", "faults",
               "nameSizeOverride", "stuckCount"});
  // Starts from the default board, so a field the file leaves out keeps its default.
  BoardConfig board;
  const auto has = [&](const char* key) { return value.contains(key); };
  // `at` uses the const operator[], which must not be given a missing key, so every use follows a
  // has() test.
  const auto at = [&](const char* key) -> const Json& { return value[key]; };
  if (has("present")) board.present = ReadBool(at("present"), Member(where, "present"));
  if (has("plugs")) {
    board.plugs =
        static_cast<std::uint32_t>(ReadInteger(at("plugs"), Member(where, "plugs"), kPlugsRange));
  }
  if (has("productId")) board.productId = ReadId(at("productId"), Member(where, "productId"));
  if (has("name")) {
    if (!at("name").is_string()) Fail(Member(where, "name"), "must be a text");
    board.name = at("name").get<std::string>();
    // The parser has already refused text that is not UTF-8, so only the size is left to check.
    if (board.name.size() > kMaxNameBytes) {
      Fail(Member(where, "name"), "must be at most " + std::to_string(kMaxNameBytes) + " bytes");
    }
  }
  if (has("calSupport")) board.calSupport = ReadBool(at("calSupport"), Member(where, "calSupport"));
  if (has("gainError")) {
    board.gainError = ReadNumber(at("gainError"), Member(where, "gainError"), kGainErrorRange);
  }
  if (has("offsetError")) {
    board.offsetError =
        ReadNumber(at("offsetError"), Member(where, "offsetError"), kOffsetErrorRange);
  }
  if (has("offsetErrorDiff")) {
    board.offsetErrorDiff =
        ReadNumber(at("offsetErrorDiff"), Member(where, "offsetErrorDiff"), kOffsetErrorRange);
  }
  if (has("noise")) board.noise = ReadNumber(at("noise"), Member(where, "noise"), kNoiseRange);
  if (has("gainErrorByRange")) {
    ReadOverrides(at("gainErrorByRange"), Member(where, "gainErrorByRange"), kGainErrorRange,
                  board.gainErrorByRange);
  }
  if (has("offsetErrorByRange")) {
    ReadOverrides(at("offsetErrorByRange"), Member(where, "offsetErrorByRange"), kOffsetErrorRange,
                  board.offsetErrorByRange);
  }
  if (has("faults")) {
    const std::string faultsWhere = Member(where, "faults");
    CheckObject(at("faults"), faultsWhere, {"getScan", "queryDeviceInfo", "setConfig", "setCal"});
    for (const FaultField& field : kFaultFields) {
      if (at("faults").contains(field.key)) {
        board.faults[field.op] = ReadFault(at("faults")[field.key], Member(faultsWhere, field.key));
      }
    }
  }
  // A null here reads as "no override", matching how Optional writes it.
  if (has("nameSizeOverride") && !at("nameSizeOverride").is_null()) {
    board.nameSizeOverride =
        ReadInteger(at("nameSizeOverride"), Member(where, "nameSizeOverride"), kNameSizeRange);
  }
  if (has("stuckCount") && !at("stuckCount").is_null()) {
    board.stuckCount = static_cast<std::uint16_t>(
        ReadInteger(at("stuckCount"), Member(where, "stuckCount"), kStuckCountRange));
  }
  return board;
}

// The parser ends the text at a NUL byte and lets a repeated key overwrite the first: both would
// let a file say other than it reads. Nesting stops where the deepest field (a fault) does, and
// an object at as many fields as a board has, so that a deep or wide text is refused before it
// is built.
Json ParseStrictly(std::string_view text) {
  // The offset counts bytes from 0.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    Fail("bench", "holds a NUL byte at offset " + std::to_string(nul));
  }
  constexpr int kDeepestObject = 4;  // bench > boards > board > faults > fault
  // A board's; the parser's objects take each key in a time that grows with their size.
  constexpr std::size_t kMostFields = 14;
  // Arrays push a set too, even though they have no keys. This keeps the stack in step with the
  // end events, so back() is always the innermost open value.
  std::vector<std::set<std::string, std::less<>>> keysOfOpen;  // per open object or array
  const auto check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        // The existing chain comment gives the deepest path; anything opened inside a fault is
        // refused before it is built.
        if (depth > kDeepestObject) Fail("bench", "nested deeper than any field");
        keysOfOpen.emplace_back();
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        keysOfOpen.pop_back();
        break;
      case Json::parse_event_t::key: {
        const std::string& key = parsed.get_ref<const std::string&>();
        // A repeated key is reported by the key alone, without its path.
        if (!keysOfOpen.back().insert(key).second) Fail(key, "given twice");
        // The top level holds five fields, a fault two and a board fourteen, so no object of a
        // valid bench goes past kMostFields.
        if (keysOfOpen.back().size() > kMostFields) {
          Fail(key, "one field too many: no object of a bench has more than " +
                        std::to_string(kMostFields));
        }
        break;
      }
      case Json::parse_event_t::value:
        break;
    }
    // Returning true keeps every value. Refusal happens only through Fail, whose BenchFileError
    // passes through Json::parse unchanged.
    return true;
  };
  return Json::parse(text, check);
}

}  // namespace

std::string BenchToJson(const BenchConfig& bench) {
  Json boards = Json::array();
  // All eight boards are written, including absent ones, so their kept settings survive the file.
  for (const BoardConfig& board : bench.boards) boards.push_back(BoardToJson(board));
  const Json json = {
      {"inputVolts", bench.inputVolts},
      {"seed", bench.seed},
      {"reservedAnswers", bench.reservedAnswers},
      {"extraDeviceBits", Hex(bench.extraDeviceBits, 8)},
      {"boards", boards},
  };
  // A name that is not UTF-8 (set through the control API) is written with replacement
  // characters rather than failing the write.
  return json.dump(2, ' ', false, Json::error_handler_t::replace);
}

BenchConfig BenchFromJson(std::string_view text) {
  Json json;
  try {
    // Only Json::exception is caught here. A BenchFileError from ParseStrictly's checks passes
    // through with its own message.
    json = ParseStrictly(text);
  } catch (const Json::exception& error) {
    // parse_error for malformed text, out_of_range for a number beyond a double's range.
    throw BenchFileError(std::string("not valid JSON: ") + error.what());
  }
  CheckObject(json, "", {"inputVolts", "seed", "reservedAnswers", "extraDeviceBits", "boards"});
  BenchConfig bench;
  if (json.contains("inputVolts")) {
    bench.inputVolts = ReadNumber(json["inputVolts"], "inputVolts", kInputVoltsRange);
  }
  if (json.contains("seed")) {
    // A negative or real seed is refused. No upper limit is needed, since any unsigned JSON
    // integer fits in uint64_t.
    if (!json["seed"].is_number_unsigned()) Fail("seed", "must be a whole number, 0 or more");
    bench.seed = json["seed"].get<std::uint64_t>();
  }
  if (json.contains("reservedAnswers")) {
    bench.reservedAnswers = ReadBool(json["reservedAnswers"], "reservedAnswers");
  }
  if (json.contains("extraDeviceBits")) {
    // The device mask takes the same number-or-hex-text form as product ids.
    bench.extraDeviceBits = ReadId(json["extraDeviceBits"], "extraDeviceBits");
  }
  if (json.contains("boards")) {
    const Json& boards = json["boards"];
    // A shorter list leaves the remaining boards at their default, which is not present.
    if (!boards.is_array() || boards.size() > kBoards) {
      Fail("boards", "must be a list of up to 8 boards, by index");
    }
    for (std::size_t i = 0; i < boards.size(); ++i) {
      bench.boards[i] = ReadBoard(boards[i], "boards[" + std::to_string(i) + "]");
    }
  }
  return bench;
}

std::string ReadBenchText(const std::string& path) {
  calib::FileContents contents = calib::ReadRegularFile(path, kMaxBenchFileBytes);
  // Any status other than Ok becomes a BenchFileError carrying the reader's reason after the path.
  if (contents.status != calib::ReadStatus::Ok) throw BenchFileError(path + ": " + contents.reason);
  return std::move(contents.bytes);
}

BenchConfig ReadBenchFile(const std::string& path) {
  // This is read outside the try, so its error, which already names the path, is not prefixed
  // twice.
  const std::string text = ReadBenchText(path);
  try {
    return BenchFromJson(text);
  } catch (const BenchFileError& error) {
    throw BenchFileError(path + ": " + error.what());
  }
}

void WriteBenchFile(const std::string& path, const BenchConfig& bench) {
  try {
    // A trailing newline is added. calib's write error is passed on as a BenchFileError with the
    // same message.
    calib::SaveFile(path, BenchToJson(bench) + "\n");
  } catch (const calib::FileWriteError& error) {
    throw BenchFileError(error.what());
  }
}

}  // namespace korvex_sim
