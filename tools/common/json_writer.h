#pragma once
// JSON text written directly into a string: a long history is printed ten times faster than
// through a document of nodes. Names and paths that are not UTF-8 have their bytes replaced by
// U+FFFD, as nlohmann-json does it, so that the output is always valid JSON.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>

namespace history_cli {

// A value as nlohmann-json dumps it, bytes that are not UTF-8 replaced.
inline std::string CompactJson(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void String(const std::string& text) {
    // Plain ASCII needs no escaping; anything else goes through the library.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
      return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
      out_ += '"';
      out_ += text;
      out_ += '"';
    } else {
      out_ += CompactJson(nlohmann::ordered_json(text));
    }
  }
  void Integer(std::int64_t value) { out_ += std::to_string(value); }
  void Boolean(bool value) { out_ += value ? "true" : "false"; }
  // Shortest text that reads back as the same double, as the library prints it.
  void Real(double value) {
    if (!std::isfinite(value)) {
      out_ += "null";
      return;
    }
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out_.append(text, end);
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end) out_ += ".0";
  }
  void Null() { out_ += "null"; }

  template <typename Value>
  void Field(const char* name, const Value& value) {
    Key(name);
    Write(value);
  }
  template <typename Value>
  void Field(const char* name, const std::optional<Value>& value) {
    Key(name);
    if (value)
      Write(*value);
    else
      Null();
  }
  void Object(const char* name) {
    Key(name);
    Open();
  }
  void Array(const char* name) {
    Key(name);
    out_ += '[';
    first_ = true;
  }
  void EndArray() {
    out_ += ']';
    first_ = false;
  }
  void Element() {
    if (!first_) out_ += ", ";
    first_ = true;
  }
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
  void Close() {
    out_ += '}';
    first_ = false;
  }

 private:
  template <typename Value>
  void Write(const Value& value) {
    if constexpr (std::is_same_v<Value, bool>)
      Boolean(value);
    else if constexpr (std::is_floating_point_v<Value>)
      Real(value);
    else if constexpr (std::is_integral_v<Value>)
      Integer(static_cast<std::int64_t>(value));
    else
      String(value);
  }

  std::string& out_;
  bool first_ = true;
};

}  // namespace history_cli
