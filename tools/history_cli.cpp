/*
 * Runs the systemcal-history command line: Run picks the command from the first word, resolves the
 * history path and hands the other words to List, Show, Restore, Which or the report module. Each
 * command parses its own words and throws UsageError for a mistake in them or Failure for a
 * problem at run time; Run turns these, and any HistoryError, into status 2 or 1 with an escaped
 * message in the error text, and success into status 0 with the output text. Records print as
 * escaped text lines, as JSON written by JsonWriter, or as CSV whose columns come from flattening
 * ToJson's output for a sample record.
 */
#include "tools/history_cli.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <type_traits>

#include "calib/cal_file.h"
#include "calib/file_read.h"
#include "calib/file_write.h"
#include "history/absolute_path.h"
#include "history/history.h"
#include "history/location.h"
#include "history/sha256.h"
#include "tools/history_report.h"
#include "tools/terminal_text.h"

namespace history_cli {

// Returned as the whole output for --help or -h, before the history path is looked up.
const char kHelp[] = R"(systemcal-history: the calibration history.

usage: systemcal-history list [--board N] [--file PATH] [--json | --csv]
       systemcal-history show ID [--json]
       systemcal-history restore [--force] ID PATH
       systemcal-history restore [--force] --replaced ID PATH
       systemcal-history which FILE...
       systemcal-history report ID --pdf FILE [--paper a4|letter] [--force]
       systemcal-history --help

Every Finish of systemcal is recorded: the time (UTC), the program's version, the board (its
index, product id and name), the range and input mode, the two points as typed and read, the
coefficients CalOffset and CalGain, the file written with the SHA-256 and content of its
table, and the bytes of the file it replaced, if any. The history is the file that
SYSTEMCAL_HISTORY names, else $XDG_DATA_HOME/systemcal/history.sqlite3
(~/.local/share/systemcal/history.sqlite3 when XDG_DATA_HOME is unset). The text output shows
control characters of names and paths escaped, as git does (\x1b for ESC, \u0085 for a C1
character, \\ for a backslash), so that no record can act on the terminal.

Commands:
  list                   the records, newest first; a missing history is an empty one
  show ID                one record in full
  restore ID PATH        write the table that record ID wrote to PATH, made as a new file:
                         refused if anything has the name, a link included, even one that
                         appears while it writes
  which FILE             for each FILE, the records whose table is its content, or "not in
                         the history"
  report ID              write the printed record of record ID to the PDF file that --pdf
                         names: the board, range and input mode, the time in UTC and local
                         time, the operator and station, the program's version, the reference
                         standard, the two points as found and as left with their errors, the
                         coefficients, the files with their SHA-256, the inspector's warnings,
                         the due date, the notes and the correction curve, each page headed
                         with the record number (the station's name and the id, NAME:ID);
                         FILE is made as a new file, as restore makes PATH

Options:
  --board N              list only the records of board index N (-3 for the reserved index)
  --file PATH            list only the records that wrote PATH (made absolute)
  --json                 print JSON: list prints {"history": PATH, "records": [R, ...]}, show
                         one R, each R being {"id", "time", "version", "board": {"index",
                         "name", "productId"}, "range": {"index", "caption"}, "differential",
                         "offset": {"expected", "observed"}, "gain": {"expected", "observed"},
                         "calOffset", "calGain", "file", "sha256", "replaced": {"sha256",
                         "bytes"} or null}
  --csv                  print a header line and one line per record, the JSON's fields
                         flattened in the same order (board.index, ..., replaced.bytes),
                         quoted as RFC 4180 does; a cell that begins with =, +, - or @, a
                         TAB or a CR gets a leading ' so that a spreadsheet does not run it
                         as a formula, unless it is a number
  --replaced             restore the file that record ID replaced instead of its table
  --pdf FILE             the PDF file report writes
  --paper a4|letter      report's paper size (default a4)
  --force                let restore replace an existing PATH, and report an existing FILE, a
                         link being followed to its file; without it both refuse a name that
                         exists; report never replaces the history
  --help                 print this help and exit

Exit status: 0 on success; 1 for an unknown ID, a history that cannot be read, a file that
cannot be read or written, an existing PATH or FILE without --force, or (which) a FILE that is
not in the history; 2 for a usage mistake.
)";

namespace {

using json = nlohmann::ordered_json;

// Begins every error line, so each message names the program.
constexpr char kProgram[] = "systemcal-history: ";

// A mistake in the command's words; Run answers it with status 2 followed by kUsage.
struct UsageError {
  std::string problem;
};

// A problem met while running; Run answers it with status 1 and the message alone.
struct Failure {
  std::string message;
};

// Appended after every usage error message.
constexpr char kUsage[] =
    "usage: systemcal-history list [--board N] [--file PATH] [--json | --csv]\n"
    "       systemcal-history show ID [--json]\n"
    "       systemcal-history restore [--force] [--replaced] ID PATH\n"
    "       systemcal-history which FILE...\n"
    "       systemcal-history report ID --pdf FILE [--paper a4|letter] [--force]\n";

// A path or a board name need not be UTF-8; it must never stop the output.
std::string Compact(const json& value) {
  // Compact single-line output without forcing ASCII; the replace handler puts U+FFFD for bytes
  // that are not UTF-8 instead of throwing.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Shortest text that reads back as the same double: 0.1 gives "0.1", 2.0 gives "2".
std::string Number(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Builds the ordered document used by the CSV output, both for its column shape and its values;
// ordered_json keeps the keys in the order written here, which WriteJson follows.
json ToJson(const history::Record& r) {
  return {
      {"id", r.id},
      {"time", r.time},
      {"version", r.version},
      {"board", {{"index", r.boardIndex}, {"name", r.boardName}, {"productId", r.productId}}},
      {"range", {{"index", r.rangeIndex}, {"caption", r.rangeCaption}}},
      {"differential", r.differential},
      {"offset", {{"expected", r.offsetExpected}, {"observed", r.offsetObserved}}},
      {"gain", {{"expected", r.gainExpected}, {"observed", r.gainObserved}}},
      {"calOffset", r.calOffset},
      {"calGain", r.calGain},
      {"file", r.file},
      {"sha256", r.sha256},
      {"replaced", r.replaced ? json{{"sha256", r.replaced->sha256}, {"bytes", r.replaced->bytes}}
                              : json(nullptr)},
  };
}

// The same record as JSON text, written directly: a long history is printed ten times faster
// than through a document of nodes. Its keys and their order are ToJson's; a test holds the two
// to each other.
class JsonWriter {
 public:
  // Appends to the caller's string, which must outlive the writer; nothing is cleared, so several
  // records can follow one another in one string.
  explicit JsonWriter(std::string& out) : out_(out) {}

  void String(const std::string& text) {
    // Plain ASCII needs no escaping; anything else goes through the library, which escapes it
    // and replaces bytes that are not UTF-8.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
      // Printable ASCII other than quote and backslash; any byte of 0x80 or above fails this test
      // whether char is signed or not, so it goes through the library.
      return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
      out_ += '"';
      out_ += text;
      out_ += '"';
    } else {
      out_ += Compact(json(text));
    }
  }
  void Integer(std::int64_t value) { out_ += std::to_string(value); }
  void Boolean(bool value) { out_ += value ? "true" : "false"; }
  // Shortest text that reads back as the same double, as the library prints it.
  void Real(double value) {
    // NaN and infinities have no JSON form and are written as null.
    if (!std::isfinite(value)) {
      out_ += "null";
      return;
    }
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out_.append(text, end);
    // A double printed without '.' or 'e' gets ".0" so it reads back as a real: 2 becomes "2.0",
    // while "1e+20" stays as it is.
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end) out_ += ".0";
  }
  template <typename Value>
  void Field(const char* name, const Value& value) {
    Key(name);
    if constexpr (std::is_same_v<Value, bool>)
      Boolean(value);
    else if constexpr (std::is_floating_point_v<Value>)
      Real(value);
    else if constexpr (std::is_integral_v<Value>)
      Integer(value);
    else
      String(value);
  }
  // Resets first_ through Open, so the object's first key gets no comma.
  void Object(const char* name) {
    Key(name);
    Open();
  }
  void Null(const char* name) {
    Key(name);
    out_ += "null";
  }
  // The name is written unescaped, so keys must be plain ASCII literals; every key after the first
  // of an object is preceded by ", ".
  void Key(const char* name) {
    out_ += first_ ? "\"" : ", \"";
    out_ += name;
    out_ += "\": ";
    first_ = false;
  }
  void Open() {
    out_ += '{';
    first_ = true;
  }
  // Leaves first_ false so that a key following the closed object is preceded by a comma.
  void Close() {
    out_ += '}';
    first_ = false;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// Open and Close must pair up; the nesting and key order follow ToJson, and an absent replaced
// file is written as null.
void WriteJson(const history::Record& r, std::string& out) {
  JsonWriter w(out);
  w.Open();
  w.Field("id", r.id);
  w.Field("time", r.time);
  w.Field("version", r.version);
  w.Object("board");
  w.Field("index", r.boardIndex);
  w.Field("name", r.boardName);
  w.Field("productId", r.productId);
  w.Close();
  w.Object("range");
  w.Field("index", r.rangeIndex);
  w.Field("caption", r.rangeCaption);
  w.Close();
  w.Field("differential", r.differential);
  w.Object("offset");
  w.Field("expected", r.offsetExpected);
  w.Field("observed", r.offsetObserved);
  w.Close();
  w.Object("gain");
  w.Field("expected", r.gainExpected);
  w.Field("observed", r.gainObserved);
  w.Close();
  w.Field("calOffset", r.calOffset);
  w.Field("calGain", r.calGain);
  w.Field("file", r.file);
  w.Field("sha256", r.sha256);
  if (r.replaced) {
    w.Object("replaced");
    w.Field("sha256", r.replaced->sha256);
    w.Field("bytes", r.replaced->bytes);
    w.Close();
  } else {
    w.Null("replaced");
  }
  w.Close();
}

// The JSON's leaves in order, an object's keys joined with "."; a null object ("replaced")
// stands for the leaves it has when present.
void Flatten(const json& value, const json& shape, const std::string& prefix,
             std::vector<std::pair<std::string, const json*>>& leaves) {
  // Static so that pointers to it stay valid after Flatten returns.
  static const json kNull = nullptr;
  for (const auto& [key, part] : shape.items()) {
    const std::string name = prefix.empty() ? key : prefix + "." + key;
    // A key missing from the value, or a value that is not an object, maps to null, so a record
    // without a replaced file still yields its two replaced leaves and every row has the same
    // columns.
    const json* actual = value.is_object() && value.contains(key) ? &value.at(key) : &kNull;
    // The recursion follows the shape, not the value, which is what fixes the columns and their
    // order.
    if (part.is_object())
      Flatten(*actual, part, name, leaves);
    else
      leaves.emplace_back(name, actual);
  }
}

std::string CsvField(const json& value) {
  std::string text;
  // Null becomes an empty cell; strings are used as they are and other values (numbers, booleans)
  // as their JSON text.
  if (value.is_null()) return text;
  text =
      tools::DefusedCsvCell(value.is_string() ? value.get_ref<const std::string&>() : value.dump());
  // Quoted only when needed, inner quotes doubled: a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Whatever a record holds is shown escaped (tools::TerminalText): a history may come from
// anywhere, and a board name or a path must never move the cursor or forge a line.
std::string Line(const history::Record& r) {
  using tools::TerminalText;
  // An escaped summary line, headed by the numeric id.
  std::string line = std::to_string(r.id) + "  " + TerminalText(r.time) + "  board " +
                     std::to_string(r.boardIndex) +
                     (r.boardName.empty() ? "" : " (" + TerminalText(r.boardName) + ")") + "  " +
                     TerminalText(r.rangeCaption) + ", " +
                     (r.differential ? "differential" : "single-ended") + "  " +
                     TerminalText(r.file);
  if (r.replaced) line += "  (replaced " + std::to_string(r.replaced->bytes) + " bytes)";
  return line + "\n";
}

std::string Details(const history::Record& r) {
  std::string text = "record " + std::to_string(r.id) + "\n";
  const auto field = [&](const char* name, const std::string& value) {
    // Labels must be at most twelve characters so the padding stays positive; every label here is.
    text += std::string("  ") + name + std::string(12 - std::string_view(name).size(), ' ') +
            tools::TerminalText(value) + "\n";
  };
  field("time:", r.time);
  field("version:", r.version);
  field("board:", "index " + std::to_string(r.boardIndex) + ", product id " + Hex(r.productId) +
                      ", name \"" + r.boardName + "\"");
  field("range:", std::to_string(r.rangeIndex) + ", " + r.rangeCaption);
  field("input:", r.differential ? "differential" : "single-ended");
  field("offset:", "expected " + r.offsetExpected + ", observed " + r.offsetObserved);
  field("gain:", "expected " + r.gainExpected + ", observed " + r.gainObserved);
  // Shortest round-trip text, so the coefficient can be read back exactly.
  field("CalOffset:", Number(r.calOffset));
  field("CalGain:", Number(r.calGain));
  field("file:", r.file);
  field("sha256:", r.sha256);
  field("replaced:", r.replaced
                         ? r.replaced->sha256 + " (" + std::to_string(r.replaced->bytes) + " bytes)"
                         : "nothing");
  return text;
}

std::int64_t ParseId(const std::string& text) {
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // The whole text must be a decimal number of at least 1: "0", "-3", "+5", "12x" and values
  // beyond int64 are all refused.
  if (error != std::errc() || end != text.data() + text.size() || id < 1)
    throw UsageError{"an ID is a record's number, not \"" + text + "\""};
  return id;
}

// Any int32 is accepted, negative values included, such as -3 for the reserved index; only text
// that is not wholly a number, or is out of range, is refused.
std::int32_t ParseBoard(const std::string& text) {
  std::int32_t index = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (error != std::errc() || end != text.data() + text.size())
    throw UsageError{"--board needs a device index, not \"" + text + "\""};
  return index;
}

std::optional<history::Reader> OpenExisting(const std::string& path) {
  try {
    return history::OpenForReading(path);
  } catch (const history::HistoryError& e) {
    // Turned into a Failure so that Run reports it with status 1.
    throw Failure{e.what()};
  }
}

history::Record FindRecord(const std::optional<history::Reader>& h, const std::string& path,
                           std::int64_t id) {
  std::optional<history::Record> record;
  try {
    if (h) record = h->Find(id);
  } catch (const history::HistoryError& e) {
    throw Failure{e.what()};
  }
  // An empty reader also ends here, so a missing history and a missing id give the same message.
  if (!record) throw Failure{"no record " + std::to_string(id) + " in " + path};
  return *record;
}

Output List(const std::vector<std::string>& args, const std::string& path) {
  history::ListFilter filter;
  // Options may come in any order; a repeated --board or --file keeps the last value, and the
  // --json/--csv clash is checked only after all words are read.
  bool asJson = false, asCsv = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg == "--json") {
      asJson = true;
    } else if (arg == "--csv") {
      asCsv = true;
    } else if (arg == "--board" || arg == "--file") {
      // The next word is taken as the value even when it begins with "-".
      if (k + 1 >= args.size()) throw UsageError{arg + " needs a value"};
      const std::string& value = args[++k];
      if (arg == "--board")
        filter.boardIndex = ParseBoard(value);
      else
        filter.file = history::AbsolutePath(value);
    } else {
      throw UsageError{"list takes no \"" + arg + "\""};
    }
  }
  if (asJson && asCsv) throw UsageError{"--json and --csv exclude each other"};
  std::vector<history::Record> records;
  try {
    // With no reader, records stays empty: text output says there are no records, JSON and CSV
    // print an empty list.
    if (std::optional<history::Reader> h = OpenExisting(path)) records = h->List(filter);
  } catch (const history::HistoryError& e) {
    throw Failure{e.what()};
  }
  Output o;
  if (asJson) {
    o.out = RecordsJson(path, records);
  } else if (asCsv) {
    o.out = RecordsCsv(records);
  } else if (records.empty()) {
    o.out = "No records in " + tools::TerminalText(path) + "\n";
  } else {
    for (const history::Record& r : records) o.out += Line(r);
  }
  return o;
}

Output Show(const std::vector<std::string>& args, const std::string& path) {
  std::optional<std::int64_t> id;
  bool asJson = false;
  // The first word not starting with "-" is the ID; a second one, or any other dash word such as
  // "-1", is a usage error.
  for (const std::string& arg : args) {
    if (arg == "--json")
      asJson = true;
    else if (!id && !arg.starts_with("-"))
      id = ParseId(arg);
    else
      throw UsageError{"show takes one ID and --json, not \"" + arg + "\""};
  }
  if (!id) throw UsageError{"show needs an ID"};
  const history::Record record = FindRecord(OpenExisting(path), path, *id);
  return {0, asJson ? RecordJson(record) : Details(record), {}};
}

// Without --force the file is made exclusively: a name taken before or during the write, by a
// file or a link, is left as it is and refused.
void WriteRestored(const std::string& target, const std::string& content, bool force) {
  try {
    // Only SaveNewFile is expected to raise FileExistsError, which becomes the hint to use
    // --force.
    if (force)
      calib::SaveFile(target, content);
    else
      calib::SaveNewFile(target, content);
  } catch (const calib::FileExistsError&) {
    throw Failure{target + " exists: give --force to replace it"};
  } catch (const calib::FileWriteError& e) {
    throw Failure{e.what()};
  }
}

Output Restore(const std::vector<std::string>& args, const std::string& path) {
  bool force = false, replaced = false;
  std::vector<std::string> operands;
  // Flags may come anywhere among the operands, and a lone "-" counts as an operand.
  for (const std::string& arg : args) {
    if (arg == "--force")
      force = true;
    else if (arg == "--replaced")
      replaced = true;
    else if (arg.starts_with("-") && arg != "-")
      throw UsageError{"restore takes no \"" + arg + "\""};
    else
      operands.push_back(arg);
  }
  if (operands.size() != 2) throw UsageError{"restore needs an ID and a PATH"};
  const std::int64_t id = ParseId(operands[0]);
  const std::string& target = operands[1];
  const std::optional<history::Reader> h = OpenExisting(path);
  const history::Record record = FindRecord(h, path, id);
  if (replaced && !record.replaced)
    throw Failure{"record " + std::to_string(id) + " replaced no file"};
  std::optional<std::string> content;
  try {
    // h is not empty here, since FindRecord throws without a reader; the content is looked up by
    // the SHA-256 of either the table or the replaced file.
    content = h->Content(replaced ? record.replaced->sha256 : record.sha256);
  } catch (const history::HistoryError& e) {
    throw Failure{e.what()};
  }
  if (!content)
    throw Failure{"History " + path + ": the content of record " + std::to_string(id) +
                  " is missing"};
  WriteRestored(target, *content, force);
  return {0,
          "Wrote " + std::string(replaced ? "the file record " : "the table of record ") +
              std::to_string(id) + (replaced ? " replaced" : "") + " to " +
              tools::TerminalText(target) + "\n",
          {}};
}

Output Which(const std::vector<std::string>& args, const std::string& path) {
  if (args.empty()) throw UsageError{"which needs a FILE"};
  // "--" is accepted and skipped wherever it appears, without ending option parsing, and "-" is
  // taken as a file name.
  for (const std::string& arg : args)
    if (arg.starts_with("-") && arg != "-" && arg != "--")
      throw UsageError{"which takes no " + arg};
  Output o;
  // Opened once, before any file is read.
  const std::optional<history::Reader> h = OpenExisting(path);
  for (const std::string& file : args) {
    if (file == "--") continue;
    // Reading is capped at kCalFileBytes; a file over the cap still counts as readable and is
    // reported as not in the history, without a lookup.
    const calib::FileContents contents = calib::ReadRegularFile(file, calib::kCalFileBytes);
    if (contents.status != calib::ReadStatus::Ok &&
        contents.status != calib::ReadStatus::TooLarge) {
      // The whole message is escaped, since it holds the file name and the reader's reason; the
      // other files are still checked.
      o.err +=
          kProgram +
          tools::TerminalText("cannot read " + file + ": " +
                              (contents.reason.empty() ? "not a regular file" : contents.reason)) +
          "\n";
      o.status = 1;
      continue;
    }
    std::vector<history::Record> records;
    // Only a calibration file's size can be a table of the history.
    if (contents.status == calib::ReadStatus::Ok && h) {
      try {
        records = h->WithTable(history::Sha256Hex(contents.bytes));
      } catch (const history::HistoryError& e) {
        throw Failure{e.what()};
      }
    }
    // Any file not found sets status 1, yet the remaining files are still reported.
    if (records.empty()) {
      o.out += tools::TerminalText(file) + ": not in the history\n";
      o.status = 1;
      continue;
    }
    o.out += tools::TerminalText(file) + ":";
    // The first match is introduced by " record " and later ones by ", record ", as in "a.cal:
    // record 3 (T1), record 7 (T2)".
    for (std::size_t k = 0; k < records.size(); ++k)
      o.out += (k ? ", record " : " record ") + std::to_string(records[k].id) + " (" +
               tools::TerminalText(records[k].time) + ")";
    o.out += "\n";
  }
  return o;
}

}  // namespace

// One record as a single JSON line ending in a newline.
std::string RecordJson(const history::Record& record) {
  std::string text;
  WriteJson(record, text);
  return text + "\n";
}

// One record to a line, which keeps a long history quick to print and easy to read by line.
std::string RecordsJson(const std::string& historyPath,
                        const std::vector<history::Record>& records) {
  // The history path goes through the library so that it is escaped and any bytes that are not
  // UTF-8 are replaced.
  std::string text = "{\"history\": " + Compact(json(historyPath)) + ", \"records\": [";
  // A capacity hint only; longer records simply grow the string.
  text.reserve(records.size() * 640);
  for (std::size_t k = 0; k < records.size(); ++k) {
    // Each record sits on its own line, indented two spaces; an empty list prints {"history":
    // PATH, "records": []}.
    text += k == 0 ? "\n  " : ",\n  ";
    WriteJson(records[k], text);
  }
  text += records.empty() ? "]}\n" : "\n]}\n";
  return text;
}

std::string RecordsCsv(const std::vector<history::Record>& records) {
  history::Record sample;
  // The sample has a replaced file so that the shape holds the replaced object and the header gets
  // replaced.sha256 and replaced.bytes instead of a single replaced column.
  sample.replaced = history::Replaced{};
  const json shape = ToJson(sample);
  std::vector<std::pair<std::string, const json*>> leaves;
  // Flattening the shape against itself yields only the column names; its values are not used.
  Flatten(shape, shape, "", leaves);
  std::string csv;
  for (std::size_t k = 0; k < leaves.size(); ++k) {
    if (k > 0) csv += ',';
    csv += leaves[k].first;
  }
  // CRLF ends each line, header included, as RFC 4180 does.
  csv += "\r\n";
  for (const history::Record& r : records) {
    const json value = ToJson(r);
    // The leaves point into value, so they are rebuilt for each record and used before value goes
    // out of scope.
    leaves.clear();
    Flatten(value, shape, "", leaves);
    for (std::size_t k = 0; k < leaves.size(); ++k) {
      if (k > 0) csv += ',';
      csv += CsvField(*leaves[k].second);
    }
    csv += "\r\n";
  }
  return csv;
}

Output Run(const std::vector<std::string>& args) {
  // No words at all is a usage mistake: status 2 with the usage text.
  if (args.empty()) return {2, {}, kProgram + std::string("no command given\n") + kUsage};
  const std::string& command = args[0];
  // Help is answered before the history path is resolved.
  if (command == "--help" || command == "-h") return {0, kHelp, {}};
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    const std::string path = history::HistoryPath();
    if (command == "list") return List(rest, path);
    if (command == "show") return Show(rest, path);
    if (command == "restore") return Restore(rest, path);
    if (command == "which") return Which(rest, path);
    if (command == "report") {
      const history_report::Outcome report = history_report::Run(rest, path);
      // The report's status 2 is re-raised as a usage mistake and any other non-zero status as a
      // failure, so its messages are escaped and framed like everyone else's.
      if (report.status == 2) throw UsageError{report.problem};
      if (report.status != 0) throw Failure{report.problem};
      return {0, report.out, {}};
    }
    throw UsageError{"unknown command \"" + command + "\""};
  } catch (const UsageError& e) {
    // The problem may quote the user's words, so it is escaped before the usage text follows.
    return {2, {}, kProgram + tools::TerminalText(e.problem) + "\n" + kUsage};
  } catch (const Failure& e) {
    // A message names paths and arguments from outside: escaped as the output is.
    return {1, {}, kProgram + tools::TerminalText(e.message) + "\n"};
  } catch (const history::HistoryError& e) {
    // A HistoryError that no command converted still ends with status 1 and an escaped message.
    return {1, {}, kProgram + tools::TerminalText(e.what()) + "\n"};
  }
}

}  // namespace history_cli
