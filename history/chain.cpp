/*
 * Turns records and notes into a canonical text, reads that text back, and hashes it. Canonical
 * writes each field as its name, its byte length and its bytes, so a value may hold any byte.
 * Fields splits such a text up front and hands out values in the order they were written, failing
 * for good once a name or value is not as expected. The writer and the two readers must therefore
 * list the fields in the same order. Digest hashes the canonical text, and Link hashes a previous
 * link joined with a digest.
 */
#include "history/chain.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "history/sha256.h"

namespace history {
namespace {

// "name=<length>:<bytes>\n", or "name=-\n" for a value not known.
class Canonical {
 public:
  // The length comes before the bytes, so a value may contain '=' or newlines: "a\nb" under "text"
  // becomes "text=3:a\nb\n", and the reader takes exactly three bytes.
  Canonical& Text(std::string_view name, std::string_view value) {
    text_.append(name).append("=").append(std::to_string(value.size())).append(":");
    text_.append(value).append("\n");
    return *this;
  }
  Canonical& Integer(std::string_view name, std::int64_t value) {
    return Text(name, std::to_string(value));
  }
  // The shortest text that reads back as the same double.
  Canonical& Real(std::string_view name, double value) {
    // to_chars without a precision writes the shortest form that reads back exactly, so 0.1 is
    // written as "0.1". Thirty-two characters hold any double in that form.
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return Text(name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  template <typename Value>
  Canonical& Maybe(std::string_view name, const std::optional<Value>& value) {
    // A missing value is written as "-" with no length. Read can tell it from a present value
    // because a present value's length begins with a digit.
    if (!value) {
      text_.append(name).append("=-\n");
      return *this;
    }
    // Doubles go through Real, integral types are widened to int64, and anything else, such as a
    // string, is written through Text.
    if constexpr (std::is_floating_point_v<Value>)
      return Real(name, *value);
    else if constexpr (std::is_integral_v<Value>)
      return Integer(name, static_cast<std::int64_t>(*value));
    else
      return Text(name, *value);
  }
  std::string Done() { return std::move(text_); }

 private:
  std::string text_;
};

// The fields of a canonical text by name, each its bytes or none ("-"); none for a text that is
// not one.
class Fields {
 public:
  // Every field is split before any is read, and one malformed field rejects the whole text. For
  // example, "id=2:17\n" leaves "2:17\n" after the name. That gives one digit and a size of 2,
  // checks ':' at index 1 and '\n' at index 4, stores "17" and drops five bytes.
  static std::optional<Fields> Read(std::string_view text) {
    Fields f;
    while (!text.empty()) {
      const std::size_t equals = text.find('=');
      if (equals == std::string_view::npos || equals == 0) return std::nullopt;
      const std::string name(text.substr(0, equals));
      text.remove_prefix(equals + 1);
      // Only "-" directly followed by a newline marks a missing value.
      if (text.starts_with("-\n")) {
        f.values_.emplace_back(name, std::nullopt);
        text.remove_prefix(2);
        continue;
      }
      std::size_t size = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
      const std::size_t digits = static_cast<std::size_t>(end - text.data());
      // The length must be followed by ':', then exactly size bytes, then '\n'. The remaining-size
      // test comes before text[digits + 1 + size] is indexed.
      if (error != std::errc() || digits == 0 || digits >= text.size() || text[digits] != ':' ||
          text.size() - digits - 1 < size + 1 || text[digits + 1 + size] != '\n')
        return std::nullopt;
      f.values_.emplace_back(name, std::string(text.substr(digits + 1, size)));
      text.remove_prefix(digits + 2 + size);
    }
    return f;
  }

  // The next field, which must be `name`; false once any field was not as expected.
  bool Next(std::string_view name, std::optional<std::string>& value) {
    // Once ok_ is false every later call fails too. A reader can therefore take field after field
    // and check only Whole at the end.
    if (!ok_ || next_ >= values_.size() || values_[next_].first != name) return ok_ = false;
    value = values_[next_++].second;
    return true;
  }
  void Text(std::string_view name, std::string& value) {
    std::optional<std::string> v;
    // Text requires a present value, so "-" in a text field fails the read. *v is only touched
    // while ok_ holds.
    if (Next(name, v) && !v) ok_ = false;
    if (ok_) value = std::move(*v);
  }
  template <typename Value>
  void Number(std::string_view name, Value& value) {
    std::optional<Value> v;
    // Number parses through Maybe and then refuses a missing value.
    Maybe(name, v);
    if (ok_ && !v) ok_ = false;
    if (ok_) value = *v;
  }
  template <typename Value>
  void Maybe(std::string_view name, std::optional<Value>& value) {
    std::optional<std::string> v;
    if (!Next(name, v)) return;
    if (!v) {
      value.reset();
      return;
    }
    if constexpr (std::is_same_v<Value, std::string>) {
      value = std::move(*v);
    } else {
      Value number{};
      // The whole value must parse, so "12x" or an empty value fails, as does a number outside
      // Value's range. Doubles read back exactly what Real wrote.
      const auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), number);
      if (error != std::errc() || end != v->data() + v->size()) {
        ok_ = false;
        return;
      }
      value = number;
    }
  }
  void Flag(std::string_view name, bool& value) {
    int number = 0;
    Number(name, number);
    // Only 0 and 1 are accepted. A 2 fails the read, although value is still set to false.
    if (number != 0 && number != 1) ok_ = false;
    value = number == 1;
  }
  // Whole also fails when fields remain after the last one read, so extra trailing fields are
  // refused.
  bool Whole() const { return ok_ && next_ == values_.size(); }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> values_;
  std::size_t next_ = 0;
  bool ok_ = true;
};

}  // namespace

// Holds as many '0' characters as a SHA-256 hex digest has.
const std::string kChainStart(kSha256HexDigits, '0');

std::string CanonicalText(const Record& r) {
  Canonical c;
  // The readers check this first field for "1", which keeps a note's text from being read as a
  // record and the reverse.
  c.Text("record", "1");
  c.Integer("id", r.id).Text("time", r.time).Text("version", r.version);
  c.Text("station.id", r.stationId).Text("station.name", r.stationName);
  c.Text("operator.login", r.operatorLogin).Text("operator.name", r.operatorName);
  c.Text("reference", r.reference);
  c.Integer("board.index", r.boardIndex).Integer("board.productId", r.productId);
  c.Text("board.name", r.boardName).Integer("board.nameCut", r.boardNameCut ? 1 : 0);
  c.Integer("range.index", r.rangeIndex).Text("range.caption", r.rangeCaption);
  c.Integer("differential", r.differential ? 1 : 0);
  c.Text("offset.expected", r.offsetExpected).Text("offset.observed", r.offsetObserved);
  c.Maybe("offset.count", r.offsetCount);
  c.Maybe("offset.asFound", r.offsetAsFound).Maybe("offset.asLeft", r.offsetAsLeft);
  c.Text("gain.expected", r.gainExpected).Text("gain.observed", r.gainObserved);
  c.Maybe("gain.count", r.gainCount);
  c.Maybe("gain.asFound", r.gainAsFound).Maybe("gain.asLeft", r.gainAsLeft);
  c.Real("calOffset", r.calOffset).Real("calGain", r.calGain);
  c.Text("file", r.file).Text("sha256", r.sha256);
  // Only the hash and the mode of Replaced are written. Its middle member is set to 0 on reading
  // back, so it takes no part in the digest.
  const std::optional<std::string> replacedSha =
      r.replaced ? std::optional(r.replaced->sha256) : std::nullopt;
  c.Maybe("replaced.sha256", replacedSha);
  c.Maybe("replaced.mode", r.replaced ? r.replaced->mode : std::nullopt);
  const std::optional<std::string> asFoundSha =
      r.asFound ? std::optional(r.asFound->sha256) : std::nullopt;
  const std::optional<std::string> asFoundSource =
      r.asFound ? std::optional(r.asFound->source) : std::nullopt;
  c.Maybe("asFound.sha256", asFoundSha).Maybe("asFound.source", asFoundSource);
  c.Maybe("due", r.due);
  return c.Done();
}

std::string CanonicalText(const Note& n, std::int64_t runId) {
  Canonical c;
  c.Text("note", "1");
  c.Integer("id", n.id).Integer("record", runId).Text("time", n.time);
  c.Text("operator", n.operatorLogin).Text("text", n.text);
  return c.Done();
}

std::optional<Record> RecordFromCanonicalText(std::string_view text) {
  std::optional<Fields> fields = Fields::Read(text);
  if (!fields) return std::nullopt;
  Fields& f = *fields;
  std::string kind;
  f.Text("record", kind);
  Record r;
  f.Number("id", r.id);
  f.Text("time", r.time);
  f.Text("version", r.version);
  f.Text("station.id", r.stationId);
  f.Text("station.name", r.stationName);
  f.Text("operator.login", r.operatorLogin);
  f.Text("operator.name", r.operatorName);
  f.Text("reference", r.reference);
  f.Number("board.index", r.boardIndex);
  f.Number("board.productId", r.productId);
  f.Text("board.name", r.boardName);
  f.Flag("board.nameCut", r.boardNameCut);
  f.Number("range.index", r.rangeIndex);
  f.Text("range.caption", r.rangeCaption);
  f.Flag("differential", r.differential);
  f.Text("offset.expected", r.offsetExpected);
  f.Text("offset.observed", r.offsetObserved);
  f.Maybe("offset.count", r.offsetCount);
  f.Maybe("offset.asFound", r.offsetAsFound);
  f.Maybe("offset.asLeft", r.offsetAsLeft);
  f.Text("gain.expected", r.gainExpected);
  f.Text("gain.observed", r.gainObserved);
  f.Maybe("gain.count", r.gainCount);
  f.Maybe("gain.asFound", r.gainAsFound);
  f.Maybe("gain.asLeft", r.gainAsLeft);
  f.Number("calOffset", r.calOffset);
  f.Number("calGain", r.calGain);
  f.Text("file", r.file);
  f.Text("sha256", r.sha256);
  std::optional<std::string> replacedSha, asFoundSha, asFoundSource;
  std::optional<std::uint32_t> replacedMode;
  f.Maybe("replaced.sha256", replacedSha);
  f.Maybe("replaced.mode", replacedMode);
  f.Maybe("asFound.sha256", asFoundSha);
  f.Maybe("asFound.source", asFoundSource);
  f.Maybe("due", r.due);
  // Besides field order, the reader refuses a mode without a replaced hash, and an as-found hash
  // without its source or a source without its hash. CanonicalText never writes either pair that
  // way.
  if (!f.Whole() || kind != "1" || (!replacedSha && replacedMode) ||
      asFoundSha.has_value() != asFoundSource.has_value())
    return std::nullopt;
  if (replacedSha) r.replaced = Replaced{*replacedSha, 0, replacedMode};
  if (asFoundSha) r.asFound = AsFoundTable{*asFoundSha, *asFoundSource};
  return r;
}

// Reads back exactly the fields CanonicalText(Note, runId) writes, and returns the run id beside
// the note.
std::optional<NoteText> NoteFromCanonicalText(std::string_view text) {
  std::optional<Fields> fields = Fields::Read(text);
  if (!fields) return std::nullopt;
  Fields& f = *fields;
  std::string kind;
  NoteText n;
  f.Text("note", kind);
  f.Number("id", n.note.id);
  // The "record" field holds the run id passed to CanonicalText, so a note's digest also covers
  // the run it belongs to.
  f.Number("record", n.runId);
  f.Text("time", n.note.time);
  f.Text("operator", n.note.operatorLogin);
  f.Text("text", n.note.text);
  if (!f.Whole() || kind != "1") return std::nullopt;
  return n;
}

std::string Digest(const Record& record) {
  return Sha256Hex(CanonicalText(record));
}

std::string Digest(const Note& note, std::int64_t runId) {
  return Sha256Hex(CanonicalText(note, runId));
}

// Joins the two hex texts before hashing. When each link is made from the one before it, every
// link covers every digest before it.
std::string Link(const std::string& previous, const std::string& digest) {
  return Sha256Hex(previous + digest);
}

}  // namespace history
