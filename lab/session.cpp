/*
 * Wraps one libpq connection for the lab's statements. The constructor connects, within an overall
 * deadline unless the string sets connect_timeout, then installs a notice printer and a statement
 * timeout. Params gathers each value with its format for Exec, and for ForEachRow, which streams
 * rows in single-row mode and blocks other statements through streaming_ until every result is
 * read. Script runs parameterless multi-statement text. Failures become StatementError with the
 * server's SQLSTATE. Transaction sends BEGIN when built and ROLLBACK when destroyed unless Commit
 * succeeded.
 */
#include "lab/session.h"

#include <poll.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "lab/connection_string.h"
#include "lab/lab_schema.h"
#include "lab/text_columns.h"

namespace lab::detail {
namespace {

// libpq's messages span lines ("...failed: ...\n\tIs the server running ...?"): one line.
std::string OneLine(std::string_view text) {
  // Runs of whitespace become one space, and leading and trailing whitespace is dropped: "failed:
  // x\n\tIs" gives "failed: x Is".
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
  // ForEachRow passes a null result when the send itself failed; then the connection's own message
  // is used and the state is empty.
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string why = primary != nullptr ? primary : PQerrorMessage(connection);
  throw StatementError("the lab refused: " + OneLine(why), state != nullptr ? state : "");
}

bool Succeeded(const PGresult* result) {
  const ExecStatusType status = PQresultStatus(result);
  // PGRES_SINGLE_TUPLE is each streamed row of ForEachRow, so it counts as success too.
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE;
}

}  // namespace

Params& Params::Text(std::string_view text) {
  values_.emplace_back(std::string(text));
  // Format 0 is text; Integer, Real and Boolean all go through here as text.
  formats_.push_back(0);
  return *this;
}

Params& Params::Integer(std::int64_t value) {
  return Text(std::to_string(value));
}

Params& Params::Real(double value) {
  char text[32];
  // Without a format, to_chars writes the shortest text that reads back to the same double.
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return Text(std::string_view(text, static_cast<std::size_t>(end - text)));
}

Params& Params::Boolean(bool value) {
  return Text(value ? "true" : "false");
}

Params& Params::Bytes(std::string_view bytes) {
  values_.emplace_back(std::string(bytes));
  // Format 1 sends the bytes as binary, unescaped, with their length from Lengths, so embedded
  // zero bytes survive.
  formats_.push_back(1);
  return *this;
}

Params& Params::Null() {
  // A null pointer from Pointers is what libpq sends as SQL NULL.
  values_.emplace_back(std::nullopt);
  formats_.push_back(0);
  return *this;
}

std::vector<const char*> Params::Pointers() const {
  std::vector<const char*> pointers;
  // The pointers point into values_, so they hold only while this Params lives unchanged; Exec and
  // ForEachRow take them just before the call.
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
  // Results come in text format; a trailing character fails the end check, so "12x" throws rather
  // than giving 12.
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
  // Text booleans arrive as "t" or "f"; a NULL reads as the empty text and so gives false.
  return Text(row, column) == "t";
}

std::string Result::Bytes(int row, int column) const {
  std::size_t size = 0;
  // Text-format bytea arrives escaped; PQunescapeBytea decodes it into new memory that only
  // PQfreemem may release.
  unsigned char* bytes = PQunescapeBytea(
      reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row, column)), &size);
  if (bytes == nullptr) throw LabError("the lab's bytes could not be read: out of memory");
  std::string text(reinterpret_cast<const char*>(bytes), size);
  PQfreemem(bytes);
  return text;
}

namespace {

// How long connecting may take in all, over every address the string names, where the string
// does not say itself (libpq's connect_timeout counts for each address alone).
constexpr auto kConnectDeadline = std::chrono::seconds(15);

// The server's notices, one escaped line each on stderr, as the tools show every outside text.
void ShowNotice(void*, const PGresult* notice) {
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY);
  const char* primary = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
  const std::string line = "the lab says: " + std::string(severity ? severity : "NOTICE") + ": " +
                           (primary ? primary : "");
  std::fputs((EscapedText(line) + "\n").c_str(), stderr);
}

// Polls a connection begun with PQconnectStartParams until it is made, fails, or the deadline.
bool ConnectBefore(PGconn* connection, std::chrono::steady_clock::time_point deadline) {
  // libpq's connect-start sequence begins as if polling had last asked to write, so the first wait
  // is for writability.
  PostgresPollingStatusType status = PGRES_POLLING_WRITING;
  while (status != PGRES_POLLING_OK) {
    // True means the attempt ended before the deadline; the caller reads success or failure from
    // PQstatus.
    if (status == PGRES_POLLING_FAILED) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is recomputed every round, so the one deadline covers every address and
    // handshake step together.
    if (left.count() <= 0) return false;
    pollfd wait{PQsocket(connection),
                static_cast<short>(status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return true;
    if (ready == 0) return false;
    status = PQconnectPoll(connection);
  }
  return true;
}

bool SetsConnectTimeout(const std::string& connection) {
  char* error = nullptr;
  // A string libpq cannot parse gives null options, so the loop is skipped and the answer is
  // false.
  PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
  PQfreemem(error);
  bool sets = false;
  for (const PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o)
    if (std::string_view(o->keyword) == "connect_timeout" && o->val != nullptr && *o->val)
      sets = true;
  PQconninfoFree(options);
  return sets;
}

}  // namespace

Session::Session(const std::string& connection) {
  const SslChoice ssl = ChooseSsl(connection, CurrentLibpqEnvironment());
  if (!ssl.warning.empty()) {
    // Static, so the warning shows once per process however many sessions open.
    static bool warned = false;
    if (!warned) std::fputs(("warning: " + EscapedText(ssl.warning) + "\n").c_str(), stderr);
    warned = true;
  }
  // The string's own settings, then ours: the texts we send are UTF-8, whatever it says, and a
  // lab's administrator sees who is connected.
  std::vector<const char*> keywords{"dbname", "fallback_application_name", "client_encoding"};
  // The final 1 makes libpq expand dbname as the whole connection string; later keywords override
  // what it set, so client_encoding is always UTF8.
  std::vector<const char*> values{connection.c_str(), "systemcal-history", "UTF8"};
  if (!ssl.add.empty()) {
    // Placed after dbname, so it replaces any sslmode the string gave.
    keywords.push_back("sslmode");
    values.push_back(ssl.add.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  bool answered = true;
  if (SetsConnectTimeout(connection)) {
    connection_ = PQconnectdbParams(keywords.data(), values.data(), 1);
  } else {
    connection_ = PQconnectStartParams(keywords.data(), values.data(), 1);
    // CONNECTION_BAD right after the start is an immediate failure; answered stays true and the
    // status check below reports it.
    if (connection_ != nullptr && PQstatus(connection_) != CONNECTION_BAD)
      answered = ConnectBefore(connection_, std::chrono::steady_clock::now() + kConnectDeadline);
  }
  // The libpq connect calls return null only when they cannot allocate.
  if (connection_ == nullptr) throw LabError("cannot connect to the lab: out of memory");
  if (!answered) {
    PQfinish(connection_);
    throw LabError("cannot connect to the lab: no answer within " +
                   std::to_string(kConnectDeadline.count()) +
                   " s (set connect_timeout in the connection string to wait otherwise)");
  }
  if (PQstatus(connection_) != CONNECTION_OK) {
    std::string why = OneLine(PQerrorMessage(connection_));
    PQfinish(connection_);
    // The hint is added only when sslmode came from ChooseSsl, and only for certificate or SSL
    // failures.
    if (!ssl.add.empty() &&
        (why.find("certificate") != std::string::npos || why.find("SSL") != std::string::npos))
      why +=
          " (the lab's certificate could not be verified: a lab beyond this machine is "
          "reached with sslmode=verify-full; give its certificate authority with "
          "sslrootcert=FILE in the connection string, or set sslmode explicitly)";
    throw LabError("cannot connect to the lab: " + why);
  }
  PQsetNoticeReceiver(connection_, ShowNotice, nullptr);
  // Every later statement of this session is limited to 60 s by the server; this Exec throws if
  // the server refuses the setting.
  Exec("SET statement_timeout = '60s'");
}

Session::~Session() {
  PQfinish(connection_);
}

void Session::RefuseWhileStreaming() const {
  // In single-row mode the connection is busy until every result is read, so a statement from a
  // row handler must not be sent.
  if (streaming_)
    throw LabError("the lab's connection is sending a list: no statement may go between its rows");
}

Result Session::Exec(const char* sql, const Params& params) {
  RefuseWhileStreaming();
  const std::vector<const char*> values = params.Pointers();
  const std::vector<int> lengths = params.Lengths();
  // Null types let the server infer each parameter's type; the last 0 asks for text results, which
  // Result's readers parse.
  Result result(PQexecParams(connection_, sql, params.Size(), nullptr, values.data(),
                             lengths.data(), params.Formats().data(), 0));
  if (!Succeeded(result.Raw())) Refused(result.Raw(), connection_);
  return result;
}

void Session::Script(const char* sql) {
  RefuseWhileStreaming();
  // PQexec accepts several statements in one string when none has parameters, as the version
  // scripts and kRolesAndGrants need.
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
    // After a failure the remaining results are still taken and freed by Result, unhandled, until
    // PQgetResult gives null.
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
  // A handler's exception takes precedence over a statement error.
  if (thrown) std::rethrow_exception(thrown);
  if (failed) throw *failed;
}

Transaction::Transaction(Session& session) : session_(session) {
  session_.Exec(sql::kBegin);
}

Transaction::~Transaction() {
  // Commit clears open_ only after COMMIT succeeds, so a failed COMMIT is followed by a ROLLBACK
  // here.
  if (!open_) return;
  try {
    // A LabError from the ROLLBACK is dropped, so an exception already unwinding through the scope
    // reaches the caller instead.
    session_.Exec(sql::kRollback);
  } catch (const LabError&) {
  }
}

void Transaction::Commit() {
  session_.Exec(sql::kCommit);
  open_ = false;
}

}  // namespace lab::detail
