#pragma once
// One connection to the lab database over libpq: statements with every value bound
// (PQexecParams), results read by column, rows streamed one at a time (libpq's single-row
// mode), and transactions. Inside the lab library only.

#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lab/lab_error.h"

namespace lab::detail {

// A statement the lab refused: its SQLSTATE beside the one line why.
class StatementError : public LabError {
 public:
  StatementError(const std::string& what, std::string state)
      : LabError(what), state_(std::move(state)) {}
  const std::string& State() const { return state_; }

 private:
  std::string state_;
};

// SQLSTATEs the lab's code tells apart.
inline constexpr char kUndefinedTable[] = "42P01";
inline constexpr char kInvalidSchemaName[] = "3F000";
inline constexpr char kInsufficientPrivilege[] = "42501";

// The values bound to one statement, in order: texts, numbers as their shortest exact texts,
// bytes sent as binary (bytea), and NULLs.
class Params {
 public:
  Params& Text(std::string_view text);
  Params& Integer(std::int64_t value);
  Params& Real(double value);
  Params& Boolean(bool value);
  Params& Bytes(std::string_view bytes);
  Params& Null();
  template <typename Value>
  Params& Maybe(const std::optional<Value>& value) {
    if (!value) return Null();
    if constexpr (std::is_floating_point_v<Value>)
      return Real(*value);
    else if constexpr (std::is_integral_v<Value>)
      return Integer(static_cast<std::int64_t>(*value));
    else
      return Text(*value);
  }

  int Size() const { return static_cast<int>(values_.size()); }
  std::vector<const char*> Pointers() const;
  std::vector<int> Lengths() const;
  const std::vector<int>& Formats() const { return formats_; }

 private:
  std::vector<std::optional<std::string>> values_;
  std::vector<int> formats_;
};

// A statement's result, owned; every column as text, as libpq gives it.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  Result& operator=(Result&&) = delete;
  Result(const Result&) = delete;
  ~Result() { PQclear(result_); }

  const PGresult* Raw() const { return result_; }
  int Rows() const { return PQntuples(result_); }
  bool Null(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
  std::string_view Text(int row, int column) const;
  std::int64_t Integer(int row, int column) const;
  double Real(int row, int column) const;
  bool Boolean(int row, int column) const;
  // A bytea column, from its text (hex) form.
  std::string Bytes(int row, int column) const;
  template <typename Value>
  std::optional<Value> Maybe(int row, int column) const {
    if (Null(row, column)) return std::nullopt;
    if constexpr (std::is_floating_point_v<Value>)
      return Real(row, column);
    else if constexpr (std::is_integral_v<Value>)
      return static_cast<Value>(Integer(row, column));
    else
      return std::string(Text(row, column));
  }

 private:
  PGresult* result_;
};

class Session {
 public:
  // Connects; LabError, saying why in one line, when the lab cannot be reached or refuses.
  explicit Session(const std::string& connection);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Runs one statement; StatementError when the lab refuses it.
  Result Exec(const char* sql, const Params& params = {});
  // Runs statements without values, DDL: the schema's scripts.
  void Script(const char* sql);
  // Runs one statement and hands each row of its result to `row` as it arrives, the row being
  // row 0 of the result given. While rows arrive the connection is the list's: a statement
  // sent from `row` is refused (libpq would drop the rest of the list for it).
  void ForEachRow(const char* sql, const Params& params,
                  const std::function<void(const Result& row)>& row);

 private:
  void RefuseWhileStreaming() const;

  PGconn* connection_ = nullptr;
  bool streaming_ = false;
};

// BEGIN at construction, ROLLBACK at destruction unless Commit() ran.
class Transaction {
 public:
  explicit Transaction(Session& session);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void Commit();

 private:
  Session& session_;
  bool open_ = true;
};

}  // namespace lab::detail
