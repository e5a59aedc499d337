// systemcal-history's commands for the lab database: lab (the setting, and init), sync, and
// --lab before list, show, which, due and restore, with the output the station's own commands
// give, each record named STATION:ID.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "calib/cal_file.h"
#include "calib/file_read.h"
#include "history/sha256.h"
#include "history/station.h"
#include "lab/connection_string.h"
#include "lab/lab_error.h"
#include "lab/lab_init.h"
#include "lab/lab_reader.h"
#include "lab/sync.h"
#include "tools/common/json_writer.h"
#include "tools/common/terminal_text.h"
#include "tools/history/history_cli_detail.h"
#include "tools/history/lab_record.h"
#include "tools/history/record_json.h"
#include "tools/history/record_text.h"
#include "tools/report/history_report.h"

namespace history_cli {
namespace detail {
namespace {

using tools::TerminalText;

constexpr char kNoLab[] =
    "no lab is set: systemcal-history lab --connect CONNINFO sets the station's, SYSTEMCAL_LAB "
    "names one for a process";

// What a printer of a long list hands on at a time.
constexpr std::size_t kChunkBytes = 64 * 1024;

history::StationSettings StationOf(const std::optional<history::Reader>& h) {
  try {
    return h ? h->Station() : history::StationSettings{};
  } catch (const history::HistoryError& e) {
    throw Failure{e.what()};
  }
}

void Check(const std::string& connection) {
  try {
    lab::CheckConnectionString(connection);
  } catch (const lab::LabError& e) {
    throw Failure{e.what()};
  }
}

// The lab this process reads and sends to, checked; a Failure when none is set.
std::string LabToUse(const std::string& path) {
  const std::string connection = history::LabConnection(StationOf(OpenExisting(path)));
  if (connection.empty()) throw Failure{kNoLab};
  Check(connection);
  return connection;
}

std::string Plural(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Waiting(const history::LabBacklog& backlog) {
  return Plural(backlog.runs, "record", "records") + " and " +
         Plural(backlog.notes, "note", "notes");
}

Output Status(const std::string& path) {
  const std::optional<history::Reader> h = OpenExisting(path);
  const history::StationSettings station = StationOf(h);
  const std::string connection = history::LabConnection(station);
  std::string shown = "none: systemcal-history lab --connect CONNINFO sets one";
  if (!connection.empty()) {
    try {
      lab::CheckConnectionString(connection);
      shown = TerminalText(connection);
    } catch (const lab::LabError& e) {
      // Never the string itself: it may hold a password.
      shown = "refused, " + TerminalText(e.what());
    }
  }
  Output o;
  o.out = "lab:       " + shown + "\n";
  if (connection != station.lab)
    o.out += "           from SYSTEMCAL_LAB, for this process; the station's own is " +
             (station.lab.empty() ? std::string("none") : "set") + "\n";
  history::LabBacklog backlog;
  try {
    if (h) backlog = h->NotSentToLab();
  } catch (const history::HistoryError& e) {
    throw Failure{e.what()};
  }
  o.out +=
      "waiting:   " + Waiting(backlog) + " not yet sent\nhistory:   " + TerminalText(path) + "\n";
  return o;
}

Output Connect(const std::string& connection, const std::string& path) {
  if (!connection.empty()) Check(connection);
  history::Recorder h = OpenToWrite(path);
  Output o;
  try {
    h.SetLab(connection);
    if (connection.empty())
      o.out = "The station sends its records to no lab\n";
    else
      o.out = "The station sends its records to the lab " + TerminalText(connection) + "; " +
              Waiting(h.NotSentToLab()) + " wait, which systemcal-history sync sends\n";
  } catch (const history::HistoryError& e) {
    throw Failure{e.what()};
  }
  const std::string named = history::LabConnection(h.Station());
  if (named != connection) o.out += "(SYSTEMCAL_LAB names another for this process)\n";
  return o;
}

Output Init(const std::vector<std::string>& args, const std::string& path) {
  if (args.size() > 1) throw UsageError{"lab init takes one CONNINFO at most"};
  std::string connection;
  if (args.empty()) {
    connection = history::LabConnection(StationOf(OpenExisting(path)));
    if (connection.empty())
      throw Failure{"no lab named: give lab init the lab's CONNINFO, or set the station's lab"};
  } else {
    connection = args[0];
  }
  Check(connection);
  lab::InitOutcome outcome;
  try {
    outcome = lab::Init(connection);
  } catch (const lab::LabError& e) {
    throw Failure{e.what()};
  }
  const std::string version = std::to_string(outcome.after);
  std::string text =
      "The lab's schema systemcal in " + TerminalText(connection) + ": " +
      (outcome.before == 0 ? "made at version " + version
       : outcome.before == outcome.after
           ? "at version " + version + " already; its roles and grants are in place"
           : "brought from version " + std::to_string(outcome.before) + " to " + version) +
      ".\nThe lab's id: " + TerminalText(outcome.labId) + "\n";
  if (outcome.made.empty()) text += "Made nothing new.\n";
  for (const std::string& made : outcome.made) text += "Made " + TerminalText(made) + ".\n";
  if (!outcome.unbound.empty()) {
    text +=
        "Stations that no login holds yet, each taken by the login of its next sync unless you "
        "assign it first (systemcal-history lab assign STATION-ID LOGIN):\n";
    for (const std::string& station : outcome.unbound) text += "  " + TerminalText(station) + "\n";
  }
  text +=
      "Give each station's login the role systemcal_station, and each login that only reads "
      "systemcal_reader:\n  GRANT systemcal_station TO LOGIN;\n";
  return {0, text, {}};
}

Output Assign(const std::vector<std::string>& args, const std::string& path) {
  if (args.size() != 2) throw UsageError{"lab assign needs a STATION-ID and a LOGIN"};
  const std::string connection = history::LabConnection(StationOf(OpenExisting(path)));
  if (connection.empty()) throw Failure{kNoLab};
  Check(connection);
  lab::Assignment assignment;
  try {
    assignment = lab::Assign(connection, args[0], args[1]);
  } catch (const lab::LabError& e) {
    throw Failure{e.what()};
  }
  return {0,
          "The lab's station " + TerminalText(assignment.stationId) + " is now held by the login " +
              TerminalText(args[1]) + " (before: " +
              (assignment.before.empty() ? std::string("none") : TerminalText(assignment.before)) +
              ")\n",
          {}};
}

std::string OneOrMore(const std::vector<std::string>& problems) {
  return TerminalText(problems[0]) +
         (problems.size() > 1 ? " (and " + std::to_string(problems.size() - 1) + " more)" : "");
}

// A lock on the file beside the history, "HISTORY.sync-lock", held for the process's life; the
// kernel lets it go however the process ends.
class SyncLock {
 public:
  SyncLock(const std::string& history, bool wait) {
    fd_ = ::open((history + ".sync-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // No folder for it (the history not made yet): nothing to keep from running twice.
    if (fd_ < 0) {
      held_ = true;
      return;
    }
    int locked;
    while ((locked = ::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    held_ = locked == 0;
  }
  SyncLock(const SyncLock&) = delete;
  SyncLock& operator=(const SyncLock&) = delete;
  ~SyncLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Each record or note the reader left out, named on stderr, and exit 1 at the end.
Output Skipped(const lab::LabReader& reader, Output o) {
  for (const std::string& skipped : reader.Skipped()) {
    o.err += kProgram + TerminalText(skipped) + "\n";
    o.status = 1;
  }
  return o;
}

// --lab list, printed as the lab sends it: nothing of the whole list is held.
Output LabList(const std::vector<std::string>& args, const std::string& connection,
               const Sink& out) {
  const auto [filter, asJson, asCsv] = ParseList(args);
  const lab::LabReader reader(connection);
  std::string text;
  if (asJson)
    text = "{\"lab\": " + CompactJson(nlohmann::ordered_json(connection)) + ", \"records\": [";
  if (asCsv) text = CsvHeader() + ",labId\r\n";
  std::size_t count = 0;
  reader.List(filter, [&](const lab::LabRecord& r) {
    if (asJson) {
      text += count == 0 ? "\n  " : ",\n  ";
      AppendLabRecordJson(r.record, r.labId, text);
    } else if (asCsv) {
      AppendRecordCsv(r.record, text);
      text += "," + CsvCell(r.labId) + "\r\n";
    } else {
      text += RecordLine(r.record, r.labId);
    }
    ++count;
    if (text.size() >= kChunkBytes) {
      out(text);
      text.clear();
    }
  });
  if (asJson)
    text += count == 0 ? "]}\n" : "\n]}\n";
  else if (!asCsv && count == 0)
    text = "No records in the lab " + TerminalText(connection) + "\n";
  out(text);
  return Skipped(reader, {});
}

std::string ParseLabId(const std::string& text) {
  if (!IsLabId(text))
    throw UsageError{"a record of the lab is STATION:ID, as --lab list names it, not \"" + text +
                     "\""};
  return text;
}

lab::LabRecord FindIn(const lab::LabReader& reader, const std::string& labId) {
  std::optional<lab::LabRecord> record = reader.Find(labId);
  if (!record) throw Failure{"no record " + labId + " in the lab"};
  return std::move(*record);
}

Output LabShow(const std::vector<std::string>& args, const std::string& connection) {
  std::optional<std::string> labId;
  bool asJson = false;
  for (const std::string& arg : args) {
    if (arg == "--json")
      asJson = true;
    else if (!labId && !arg.starts_with("-"))
      labId = ParseLabId(arg);
    else
      throw UsageError{"show takes one STATION:ID and --json, not \"" + arg + "\""};
  }
  if (!labId) throw UsageError{"show needs a STATION:ID"};
  const lab::LabReader reader(connection);
  const lab::LabRecord r = FindIn(reader, *labId);
  if (!asJson) return Skipped(reader, {0, RecordDetails(r.record, r.labId), {}});
  std::string json;
  AppendLabRecordJson(r.record, r.labId, json);
  return Skipped(reader, {0, json + "\n", {}});
}

Output LabWhich(const std::vector<std::string>& args, const std::string& connection) {
  if (args.empty()) throw UsageError{"which needs a FILE"};
  for (const std::string& arg : args)
    if (arg.starts_with("-") && arg != "-" && arg != "--")
      throw UsageError{"which takes no " + arg};
  const lab::LabReader reader(connection);
  Output o;
  for (const std::string& file : args) {
    if (file == "--") continue;
    const calib::FileContents contents = calib::ReadRegularFile(file, calib::kCalFileBytes);
    if (contents.status != calib::ReadStatus::Ok &&
        contents.status != calib::ReadStatus::TooLarge) {
      o.err += kProgram +
               TerminalText("cannot read " + file + ": " +
                            (contents.reason.empty() ? "not a regular file" : contents.reason)) +
               "\n";
      o.status = 1;
      continue;
    }
    std::vector<lab::LabRecord> records;
    if (contents.status == calib::ReadStatus::Ok)
      records = reader.WithTable(history::Sha256Hex(contents.bytes));
    if (records.empty()) {
      o.out += TerminalText(file) + ": not in the lab\n";
      o.status = 1;
      continue;
    }
    o.out += TerminalText(file) + ":";
    for (std::size_t k = 0; k < records.size(); ++k)
      o.out += (k ? ", record " : " record ") + TerminalText(records[k].labId) + " (" +
               TerminalText(records[k].record.time) + ")";
    o.out += "\n";
  }
  return Skipped(reader, std::move(o));
}

Output LabDue(const std::vector<std::string>& args, const std::string& connection) {
  const DueOptions options = ParseDue(args);
  std::vector<history::Record> newest;
  std::vector<std::string> labIds;
  const lab::LabReader reader(connection);
  for (lab::LabRecord& r : reader.Newest()) {
    newest.push_back(std::move(r.record));
    labIds.push_back(std::move(r.labId));
  }
  Output o = DueOutput(newest, labIds, options, "lab", connection);
  if (reader.Skipped().empty()) return o;
  Output skipped = Skipped(reader, {});
  o.err = skipped.err + o.err;
  o.status = o.status == 0 ? 1 : o.status;
  return o;
}

Output LabRestore(const std::vector<std::string>& args, const std::string& path,
                  const std::string& connection) {
  const RestoreArguments a = ParseRestore(args, "a STATION:ID");
  const std::string labId = ParseLabId(a.id);
  const std::string& target = a.target;
  const bool replaced = a.replaced;
  const lab::LabReader reader(connection);
  const lab::LabRecord r = FindIn(reader, labId);
  if (replaced && !r.record.replaced) throw Failure{"record " + labId + " replaced no file"};
  const std::optional<std::string> content =
      reader.Content(r.record, replaced ? r.record.replaced->sha256 : r.record.sha256);
  if (!content) throw Failure{"the lab lacks the content of record " + labId};
  std::optional<mode_t> mode;
  if (replaced && r.record.replaced->mode) mode = static_cast<mode_t>(*r.record.replaced->mode);
  WriteRestored(target, *content, a.force, mode, path);
  return {0, Restored(replaced, labId, target), {}};
}

}  // namespace

Output Lab(const std::vector<std::string>& args, const std::string& path) {
  if (args.empty()) return Status(path);
  if (args[0] == "--connect") {
    if (args.size() != 2) throw UsageError{"lab --connect needs one CONNINFO"};
    return Connect(args[1], path);
  }
  if (args[0] == "init") return Init({args.begin() + 1, args.end()}, path);
  if (args[0] == "assign") return Assign({args.begin() + 1, args.end()}, path);
  throw UsageError{"lab takes --connect CONNINFO, init or assign, not \"" + args[0] + "\""};
}

Output Sync(const std::vector<std::string>& args, const std::string& path) {
  bool ifSet = false, detached = false;
  for (const std::string& arg : args) {
    if (arg == "--if-set")
      ifSet = true;
    else if (arg == "--detached")
      detached = true;
    else
      throw UsageError{"sync takes no \"" + arg + "\""};
  }
  const std::string connection = history::LabConnection(StationOf(OpenExisting(path)));
  if (connection.empty()) {
    if (ifSet) return {};
    throw Failure{kNoLab};
  }
  Check(connection);
  if (!OpenExisting(path))
    return {0, "Nothing to send: no history at " + TerminalText(path) + "\n", {}};
  // One sync of a history at a time, by a lock beside it: a detached one (Finish's) leaves the
  // send to the one running, which sends the rest; a plain one waits for it, then sends the
  // rest itself. Two syncs at once would be safe, only wasted: many waiting on a slow lab would
  // pile up.
  const SyncLock lock(path, !detached);
  if (!lock.Held()) return {};
  history::Recorder h = OpenToWrite(path);
  lab::SyncOutcome sent;
  try {
    sent = lab::Sync(connection, h);
  } catch (const lab::LabError& e) {
    throw Failure{e.what()};
  } catch (const history::HistoryError& e) {
    throw Failure{e.what()};
  }
  Output o;
  if (sent.runs == 0 && sent.notes == 0 && sent.problems.empty())
    o.out = "The lab has every record of this history\n";
  else if (sent.runs != 0 || sent.notes != 0)
    o.out = "Sent " + Plural(sent.runs, "record", "records") + ", " +
            Plural(sent.notes, "note", "notes") + " and " +
            Plural(sent.contents, "content", "contents") + " to the lab\n";
  if (!sent.problems.empty()) {
    o.status = 1;
    for (const std::string& problem : sent.problems) o.out += TerminalText(problem) + "\n";
    o.err = kProgram + OneOrMore(sent.problems) + "\n";
  }
  return o;
}

// The printed record of a lab's record, named as --lab list names it.
Output LabReport(const std::vector<std::string>& args, const std::string& path) {
  const history_report::RecordSource fromLab = [&](const std::string& labId) {
    if (!IsLabId(labId))
      throw std::runtime_error("a lab's record is STATION:ID, not \"" + labId + "\"");
    LabRecordWithTable r = ReadLabRecord(labId, path);
    return history_report::RecordToPrint{std::move(r.record), std::move(r.labId),
                                         std::move(r.table)};
  };
  const history_report::Outcome report = history_report::Run(args, path, fromLab);
  if (report.status == 2) throw UsageError{report.problem};
  if (report.status != 0) throw Failure{report.problem};
  return {0, report.out, {}};
}

Output FromLab(const std::vector<std::string>& args, const std::string& path, const Sink& out) {
  if (args.empty())
    throw UsageError{"--lab needs a command: list, show, which, due, report or restore"};
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command != "list" && command != "show" && command != "which" && command != "due" &&
      command != "report" && command != "restore")
    throw UsageError{"--lab runs list, show, which, due, report and restore, not \"" + command +
                     "\""};
  const std::string connection = LabToUse(path);
  try {
    if (command == "list") return LabList(rest, connection, out);
    if (command == "show") return LabShow(rest, connection);
    if (command == "which") return LabWhich(rest, connection);
    if (command == "due") return LabDue(rest, connection);
    if (command == "report") return LabReport(rest, path);
    return LabRestore(rest, path, connection);
  } catch (const lab::LabError& e) {
    throw Failure{e.what()};
  }
}

}  // namespace detail

bool IsLabId(const std::string& text) {
  return lab::SplitLabId(text).has_value();
}

LabRecordWithTable ReadLabRecord(const std::string& labId, const std::string& historyPath) {
  std::string connection;
  try {
    connection = detail::LabToUse(historyPath);
  } catch (const detail::Failure& e) {
    throw std::runtime_error(e.message);
  }
  const lab::LabReader reader(connection);
  std::optional<lab::LabRecord> found = reader.Find(labId);
  if (!found) throw std::runtime_error("no record " + labId + " in the lab");
  LabRecordWithTable r{std::move(found->record), std::move(found->labId), std::nullopt};
  r.table = reader.Content(r.record, r.record.sha256);
  return r;
}

}  // namespace history_cli
