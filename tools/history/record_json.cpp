/*
 * Writes a history record as JSON text through JsonWriter for list and show, and as CSV rows. The
 * CSV takes a second route: ToJson builds an nlohmann document with the same keys, and Flatten
 * walks it against Shape, a sample record with its optional objects present. Every row thus has
 * CsvHeader's columns even when a record's replaced or asFound is null. RecordsJsonText streams
 * the list document, using `first_` to choose each separator. AppendLabRecordJson reuses
 * AppendRecordJson and splices "labId" in before the record's final brace.
 */
#include "tools/history/record_json.h"

#include <nlohmann/json.hpp>

#include "tools/common/json_writer.h"
#include "tools/common/terminal_text.h"

namespace history_cli {
namespace {

using json = nlohmann::ordered_json;

template <typename Value>
json Maybe(const std::optional<Value>& value) {
  // An empty optional becomes JSON null, which Flatten and CsvField later turn into an empty cell.
  return value ? json(*value) : json(nullptr);
}

// The same record as a document, for the CSV's flattening; its keys and their order are
// AppendRecordJson's, and a test holds the two to each other.
json ToJson(const history::Record& r) {
  json notes = json::array();
  for (const history::Note& n : r.notes)
    notes.push_back({{"time", n.time}, {"operator", n.operatorLogin}, {"text", n.text}});
  return {
      {"id", r.id},
      {"time", r.time},
      {"version", r.version},
      {"board",
       {{"index", r.boardIndex},
        {"name", r.boardName},
        {"productId", r.productId},
        {"nameCut", r.boardNameCut}}},
      {"range", {{"index", r.rangeIndex}, {"caption", r.rangeCaption}}},
      {"differential", r.differential},
      {"offset",
       {{"expected", r.offsetExpected},
        {"observed", r.offsetObserved},
        {"count", Maybe(r.offsetCount)},
        {"asFound", Maybe(r.offsetAsFound)},
        {"asLeft", Maybe(r.offsetAsLeft)}}},
      {"gain",
       {{"expected", r.gainExpected},
        {"observed", r.gainObserved},
        {"count", Maybe(r.gainCount)},
        {"asFound", Maybe(r.gainAsFound)},
        {"asLeft", Maybe(r.gainAsLeft)}}},
      {"calOffset", r.calOffset},
      {"calGain", r.calGain},
      {"file", r.file},
      {"sha256", r.sha256},
      {"replaced", r.replaced ? json{{"sha256", r.replaced->sha256},
                                     {"bytes", r.replaced->bytes},
                                     {"mode", Maybe(r.replaced->mode)}}
                              : json(nullptr)},
      {"station", {{"id", r.stationId}, {"name", r.stationName}}},
      {"operator", {{"login", r.operatorLogin}, {"name", r.operatorName}}},
      {"reference", r.reference},
      {"asFound", r.asFound ? json{{"sha256", r.asFound->sha256}, {"source", r.asFound->source}}
                            : json(nullptr)},
      {"due", Maybe(r.due)},
      {"notes", notes},
      {"chain", r.chain},
  };
}

// The JSON's leaves in order, an object's keys joined with "."; a null object ("replaced")
// stands for the leaves it has when present.
void Flatten(const json& value, const json& shape, const std::string& prefix,
             std::vector<std::pair<std::string, const json*>>& leaves) {
  // The static null outlives the call, so the pointers stored in `leaves` stay valid.
  static const json kNull = nullptr;
  for (const auto& [key, part] : shape.items()) {
    const std::string name = prefix.empty() ? key : prefix + "." + key;
    // Where the value lacks the key, or is not an object at all, the leaf points at kNull. A null
    // "replaced", for example, yields empty replaced.sha256, replaced.bytes and replaced.mode
    // cells.
    const json* actual = value.is_object() && value.contains(key) ? &value.at(key) : &kNull;
    // Recursion follows the shape, not the value, so the column set never depends on the record.
    if (part.is_object())
      Flatten(*actual, part, name, leaves);
    else
      leaves.emplace_back(name, actual);
  }
}

std::string CsvField(const json& value) {
  if (value.is_null()) return {};
  // The only array is the notes. Their texts are joined, so notes "a" and "b" give "a | b"; times
  // and operators are dropped.
  if (value.is_array()) {
    std::string texts;
    for (const json& note : value) {
      if (!texts.empty()) texts += " | ";
      texts += note.at("text").get<std::string>();
    }
    return CsvCell(texts);
  }
  // Strings are used as they are. Other scalars are dumped, so 3 becomes "3" and true becomes
  // "true".
  return CsvCell(value.is_string() ? value.get_ref<const std::string&>() : value.dump());
}

}  // namespace

std::string CsvCell(const std::string& value) {
  const std::string text = tools::DefusedCsvCell(value);
  // The cell is defused first, then quoted only if it holds a comma, quote, CR or LF. Inner quotes
  // are doubled, so a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void AppendBoardJson(JsonWriter& w, const history::Record& r, bool nameCut) {
  w.Object("board");
  w.Field("index", r.boardIndex);
  w.Field("name", r.boardName);
  w.Field("productId", r.productId);
  // nameCut appears in a record's JSON but not in due's rows.
  if (nameCut) w.Field("nameCut", r.boardNameCut);
  w.Close();
  w.Object("range");
  w.Field("index", r.rangeIndex);
  w.Field("caption", r.rangeCaption);
  w.Close();
  w.Field("differential", r.differential);
}

void AppendRecordJson(const history::Record& r, std::string& out) {
  JsonWriter w(out);
  w.Open();
  w.Field("id", r.id);
  w.Field("time", r.time);
  w.Field("version", r.version);
  AppendBoardJson(w, r, true);
  // Offset and gain share one object layout, written by this lambda.
  const auto point = [&w](const char* name, const std::string& expected,
                          const std::string& observed, const std::optional<std::uint16_t>& count,
                          const std::optional<double>& asFound,
                          const std::optional<double>& asLeft) {
    w.Object(name);
    w.Field("expected", expected);
    w.Field("observed", observed);
    w.Field("count", count);
    w.Field("asFound", asFound);
    w.Field("asLeft", asLeft);
    w.Close();
  };
  point("offset", r.offsetExpected, r.offsetObserved, r.offsetCount, r.offsetAsFound,
        r.offsetAsLeft);
  point("gain", r.gainExpected, r.gainObserved, r.gainCount, r.gainAsFound, r.gainAsLeft);
  w.Field("calOffset", r.calOffset);
  w.Field("calGain", r.calGain);
  w.Field("file", r.file);
  w.Field("sha256", r.sha256);
  if (r.replaced) {
    w.Object("replaced");
    w.Field("sha256", r.replaced->sha256);
    w.Field("bytes", r.replaced->bytes);
    w.Field("mode", r.replaced->mode);
    w.Close();
  } else {
    // The key is written with null, so "replaced" is always present in the JSON.
    w.Key("replaced");
    w.Null();
  }
  w.Object("station");
  w.Field("id", r.stationId);
  w.Field("name", r.stationName);
  w.Close();
  w.Object("operator");
  w.Field("login", r.operatorLogin);
  w.Field("name", r.operatorName);
  w.Close();
  w.Field("reference", r.reference);
  if (r.asFound) {
    w.Object("asFound");
    w.Field("sha256", r.asFound->sha256);
    w.Field("source", r.asFound->source);
    w.Close();
  } else {
    w.Key("asFound");
    w.Null();
  }
  w.Field("due", r.due);
  w.Array("notes");
  for (const history::Note& n : r.notes) {
    w.Element();
    w.Open();
    w.Field("time", n.time);
    w.Field("operator", n.operatorLogin);
    w.Field("text", n.text);
    w.Close();
  }
  w.EndArray();
  w.Field("chain", r.chain);
  w.Close();
}

void AppendLabRecordJson(const history::Record& record, const std::string& labId,
                         std::string& out) {
  AppendRecordJson(record, out);
  // Removing the brace keeps labId inside the same object, as its last key.
  out.pop_back();  // the record's closing brace
  out += ", \"labId\": ";
  JsonWriter(out).String(labId);
  out += '}';
}

std::string RecordJson(const history::Record& record) {
  std::string text;
  AppendRecordJson(record, text);
  return text + "\n";
}

RecordsJsonText::RecordsJsonText(const std::string& historyPath, std::string& out) : out_(out) {
  // The path goes through CompactJson, so quotes and control characters in it are escaped.
  out_ += "{\"history\": " + CompactJson(json(historyPath)) + ", \"records\": [";
}

// One record to a line, which keeps a long history easy to read by line.
void RecordsJsonText::Add(const history::Record& record) {
  out_ += first_ ? "\n  " : ",\n  ";
  first_ = false;
  AppendRecordJson(record, out_);
}

void RecordsJsonText::End() {
  // With no records added, the array closes on the same line: "[]}".
  out_ += first_ ? "]}\n" : "\n]}\n";
}

std::string RecordsJson(const std::string& historyPath,
                        const std::vector<history::Record>& records) {
  std::string text;
  // The reserve assumes about 1 KiB per record; it only sizes the buffer.
  text.reserve(records.size() * 1024 + 64);
  RecordsJsonText document(historyPath, text);
  for (const history::Record& r : records) document.Add(r);
  document.End();
  return text;
}

namespace {

// Every key a record may have, its objects present: the CSV's columns.
const json& Shape() {
  // The shape is built once. replaced and asFound are set to empty objects so their leaves become
  // columns.
  static const json shape = [] {
    history::Record sample;
    sample.replaced = history::Replaced{};
    sample.asFound = history::AsFoundTable{};
    return ToJson(sample);
  }();
  return shape;
}

}  // namespace

std::string CsvHeader() {
  std::vector<std::pair<std::string, const json*>> leaves;
  // Shape is flattened against itself, so only the names matter here.
  Flatten(Shape(), Shape(), "", leaves);
  std::string csv;
  for (std::size_t k = 0; k < leaves.size(); ++k) {
    if (k > 0) csv += ',';
    csv += leaves[k].first;
  }
  return csv;
}

void AppendRecordCsv(const history::Record& r, std::string& csv) {
  const json value = ToJson(r);
  std::vector<std::pair<std::string, const json*>> leaves;
  Flatten(value, Shape(), "", leaves);
  for (std::size_t k = 0; k < leaves.size(); ++k) {
    if (k > 0) csv += ',';
    // No line end is added after the row; the caller supplies CRLF, as RecordsCsv and List do.
    csv += CsvField(*leaves[k].second);
  }
}

std::string RecordsCsv(const std::vector<history::Record>& records) {
  std::string csv = CsvHeader() + "\r\n";
  for (const history::Record& r : records) {
    AppendRecordCsv(r, csv);
    csv += "\r\n";
  }
  return csv;
}

}  // namespace history_cli
