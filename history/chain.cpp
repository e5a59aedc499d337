#include "history/chain.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "history/sha256.h"

namespace history {
namespace {

// "name=<length>:<bytes>\n", or "name=-\n" for a value not known.
class Canonical {
 public:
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
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return Text(name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  template <typename Value>
  Canonical& Maybe(std::string_view name, const std::optional<Value>& value) {
    if (!value) {
      text_.append(name).append("=-\n");
      return *this;
    }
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

}  // namespace

const std::string kChainStart(kSha256HexDigits, '0');

std::string CanonicalText(const Record& r) {
  Canonical c;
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

std::string Digest(const Record& record) {
  return Sha256Hex(CanonicalText(record));
}

std::string Digest(const Note& note, std::int64_t runId) {
  return Sha256Hex(CanonicalText(note, runId));
}

std::string Link(const std::string& previous, const std::string& digest) {
  return Sha256Hex(previous + digest);
}

}  // namespace history
