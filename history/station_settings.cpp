/*
 * Reads and writes the station's settings, each stored as text under its name. ReadStation fills a
 * StationSettings and leaves a missing setting empty or at its default. Reader::Station gives the
 * defaults where there is no database or the history is older than version 3. Each Recorder setter
 * writes inside a WriteTransaction and then commits. AdoptStation's six writes are therefore
 * stored together, or none of them are when an exception reaches Fail.
 */
#include "history/station_settings.h"

#include <SQLiteCpp/Statement.h>

#include <optional>
#include <type_traits>

#include "history/history.h"
#include "history/record_rows.h"
#include "history/sql.h"
#include "history/write_transaction.h"

namespace history {
namespace detail {
namespace {

std::optional<std::string> Setting(SQLite::Database& db, const char* name) {
  SQLite::Statement query(db, sql::kSetting);
  query.bind(1, name);
  // No row means the setting was never stored, which ReadStation turns into an empty value or the
  // default.
  if (!query.executeStep()) return std::nullopt;
  return query.getColumn(0).getString();
}

}  // namespace

void SetSetting(SQLite::Database& db, const char* name, const std::string& value) {
  SQLite::Statement upsert(db, sql::kSetSetting);
  upsert.bind(1, name);
  BindText(upsert, 2, value);
  upsert.exec();
}

StationSettings ReadStation(SQLite::Database& db) {
  StationSettings station;
  station.id = Setting(db, "id").value_or("");
  station.reference = Setting(db, "reference").value_or("");
  station.lab = Setting(db, "lab").value_or("");
  // Settings are ours; a value that does not read as a number is the default.
  const auto number = [&](const char* name, auto& value) {
    if (const std::optional<std::string> text = Setting(db, name)) {
      try {
        // stoll reads a leading number and stops at what follows, so "30d" gives 30. For "abc", or
        // a number beyond long long's range, it throws, and the value keeps its default.
        value = static_cast<std::decay_t<decltype(value)>>(std::stoll(*text));
      } catch (const std::exception&) {
      }
    }
  };
  number("interval_days", station.intervalDays);
  number("runs_after", station.runsAfter);
  number("notes_after", station.notesAfter);
  return station;
}

}  // namespace detail

using detail::SetSetting;

StationSettings Reader::Station() const {
  // Only version 3 and later keep settings; older histories and a missing database read as all
  // defaults.
  if (!db_ || version_ < 3) return {};
  try {
    return detail::ReadStation(*db_);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void Recorder::SetReference(const std::string& reference) {
  try {
    detail::WriteTransaction transaction(*db_, path_, lastCommit_);
    SetSetting(*db_, "reference", reference);
    transaction.Commit();
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void Recorder::SetIntervalDays(int days) {
  try {
    detail::WriteTransaction transaction(*db_, path_, lastCommit_);
    SetSetting(*db_, "interval_days", std::to_string(days));
    transaction.Commit();
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void Recorder::SetLab(const std::string& connection) {
  try {
    detail::WriteTransaction transaction(*db_, path_, lastCommit_);
    SetSetting(*db_, "lab", connection);
    transaction.Commit();
  } catch (const std::exception& e) {
    Fail(e);
  }
}

// Every field is written, empty ones too, so no setting stored earlier survives beside the adopted
// ones.
void Recorder::AdoptStation(const StationSettings& settings) {
  try {
    detail::WriteTransaction transaction(*db_, path_, lastCommit_);
    SetSetting(*db_, "id", settings.id);
    SetSetting(*db_, "reference", settings.reference);
    SetSetting(*db_, "interval_days", std::to_string(settings.intervalDays));
    SetSetting(*db_, "lab", settings.lab);
    SetSetting(*db_, "runs_after", std::to_string(settings.runsAfter));
    SetSetting(*db_, "notes_after", std::to_string(settings.notesAfter));
    transaction.Commit();
  } catch (const std::exception& e) {
    Fail(e);
  }
}

}  // namespace history
