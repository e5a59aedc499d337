#include "lab/session.h"

#include <charconv>
#include <cstdlib>
#include <memory>

#include "lab/lab_schema.h"

namespace lab::detail {
namespace {

// libpq's messages span lines ("...failed: ...\n\tIs the server running ...?"): one line.
std::string OneLine(std::string_view text) {
  std::string line;
  bool space = false;
  for (const char c : text) {
    if (c == '\n' || c == '\t' || c == '\r' || c == ' ') {
      space = !line.empty();
      continue;
    }
    if (space) line += ' ';
    space = false;
    line += c;
  }
  return line;
}

[[noreturn]] void Refused(const PGresult* result, PGconn* connection) {
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string why = primary != nullptr ? primary : PQerrorMessage(connection);
  throw StatementError("the lab refused: " + OneLine(why), state != nullptr ? state : "");
}

bool Succeeded(const PGresult* result) {
  const ExecStatusType status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE;
}

}  // namespace

Params& Params::Text(std::string_view text) {
  values_.emplace_back(std::string(text));
  formats_.push_back(0);
  return *this;
}

Params& Params::Integer(std::int64_t value) {
  return Text(std::to_string(value));
}

Params& Params::Real(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return Text(std::string_view(text, static_cast<std::size_t>(end - text)));
}

Params& Params::Boolean(bool value) {
  return Text(value ? "true" : "false");
}

Params& Params::Bytes(std::string_view bytes) {
  values_.emplace_back(std::string(bytes));
  formats_.push_back(1);
  return *this;
}

Params& Params::Null() {
  values_.emplace_back(std::nullopt);
  formats_.push_back(0);
  return *this;
}

std::vector<const char*> Params::Pointers() const {
  std::vector<const char*> pointers;
  for (const auto& value : values_) pointers.push_back(value ? value->data() : nullptr);
  return pointers;
}

std::vector<int> Params::Lengths() const {
  std::vector<int> lengths;
  for (const auto& value : values_) lengths.push_back(value ? static_cast<int>(value->size()) : 0);
  return lengths;
}

std::string_view Result::Text(int row, int column) const {
  return std::string_view(PQgetvalue(result_, row, column),
                          static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

std::int64_t Result::Integer(int row, int column) const {
  const std::string_view text = Text(row, column);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw LabError("the lab gave \"" + std::string(text) + "\" for a whole number");
  return value;
}

double Result::Real(int row, int column) const {
  const std::string_view text = Text(row, column);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw LabError("the lab gave \"" + std::string(text) + "\" for a number");
  return value;
}

bool Result::Boolean(int row, int column) const {
  return Text(row, column) == "t";
}

std::string Result::Bytes(int row, int column) const {
  std::size_t size = 0;
  unsigned char* bytes = PQunescapeBytea(
      reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row, column)), &size);
  if (bytes == nullptr) throw LabError("the lab's bytes could not be read: out of memory");
  std::string text(reinterpret_cast<const char*>(bytes), size);
  PQfreemem(bytes);
  return text;
}

Session::Session(const std::string& connection) {
  // The string's own settings, then ours: the texts we send are UTF-8, whatever it says, and a
  // lab's administrator sees who is connected.
  const char* const keywords[] = {"dbname", "fallback_application_name", "client_encoding",
                                  nullptr};
  const char* const values[] = {connection.c_str(), "systemcal-history", "UTF8", nullptr};
  connection_ = PQconnectdbParams(keywords, values, 1);
  if (connection_ == nullptr) throw LabError("cannot connect to the lab: out of memory");
  if (PQstatus(connection_) != CONNECTION_OK) {
    const std::string why = OneLine(PQerrorMessage(connection_));
    PQfinish(connection_);
    throw LabError("cannot connect to the lab: " + why);
  }
}

Session::~Session() {
  PQfinish(connection_);
}

void Session::RefuseWhileStreaming() const {
  if (streaming_)
    throw LabError("the lab's connection is sending a list: no statement may go between its rows");
}

Result Session::Exec(const char* sql, const Params& params) {
  RefuseWhileStreaming();
  const std::vector<const char*> values = params.Pointers();
  const std::vector<int> lengths = params.Lengths();
  Result result(PQexecParams(connection_, sql, params.Size(), nullptr, values.data(),
                             lengths.data(), params.Formats().data(), 0));
  if (!Succeeded(result.Raw())) Refused(result.Raw(), connection_);
  return result;
}

void Session::Script(const char* sql) {
  RefuseWhileStreaming();
  Result result(PQexec(connection_, sql));
  if (!Succeeded(result.Raw())) Refused(result.Raw(), connection_);
}

void Session::ForEachRow(const char* sql, const Params& params,
                         const std::function<void(const Result& row)>& row) {
  RefuseWhileStreaming();
  const std::vector<const char*> values = params.Pointers();
  const std::vector<int> lengths = params.Lengths();
  if (PQsendQueryParams(connection_, sql, params.Size(), nullptr, values.data(), lengths.data(),
                        params.Formats().data(), 0) == 0)
    Refused(nullptr, connection_);
  PQsetSingleRowMode(connection_);
  streaming_ = true;
  // Every result is collected, so that the connection is ready for the next statement even
  // when a row's handler or the statement fails.
  std::optional<StatementError> failed;
  std::exception_ptr thrown;
  while (PGresult* next = PQgetResult(connection_)) {
    Result result(next);
    if (failed || thrown) continue;
    if (!Succeeded(next)) {
      try {
        Refused(next, connection_);
      } catch (const StatementError& e) {
        failed = e;
      }
      continue;
    }
    if (PQresultStatus(next) != PGRES_SINGLE_TUPLE) continue;
    try {
      row(result);
    } catch (...) {
      thrown = std::current_exception();
    }
  }
  streaming_ = false;
  if (thrown) std::rethrow_exception(thrown);
  if (failed) throw *failed;
}

Transaction::Transaction(Session& session) : session_(session) {
  session_.Exec(sql::kBegin);
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    session_.Exec(sql::kRollback);
  } catch (const LabError&) {
  }
}

void Transaction::Commit() {
  session_.Exec(sql::kCommit);
  open_ = false;
}

}  // namespace lab::detail
