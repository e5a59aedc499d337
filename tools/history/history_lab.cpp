// systemcal-history's commands that set up and feed the lab database: lab (the setting, and
// init) and sync. Reading the lab is the record commands' business, with --lab as their source.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "history/station.h"
#include "lab/connection_string.h"
#include "lab/lab_error.h"
#include "lab/lab_init.h"
#include "lab/sync.h"
#include "tools/common/terminal_text.h"
#include "tools/history/history_cli_detail.h"

namespace history_cli::detail {
namespace {

using tools::TerminalText;

// The station's settings as its history keeps them: the defaults where there is no history.
history::StationSettings SettingsOf(const std::optional<history::Reader>& h) {
  return h ? h->Station() : history::StationSettings{};
}

std::string Plural(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Waiting(const history::LabBacklog& backlog) {
  return Plural(backlog.runs, "record", "records") + " and " +
         Plural(backlog.notes, "note", "notes");
}

Output Status(const std::string& path) {
  const std::optional<history::Reader> h = history::OpenForReading(path);
  const history::StationSettings station = SettingsOf(h);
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
  const history::LabBacklog backlog = h ? h->NotSentToLab() : history::LabBacklog{};
  o.out +=
      "waiting:   " + Waiting(backlog) + " not yet sent\nhistory:   " + TerminalText(path) + "\n";
  return o;
}

Output Connect(const std::string& connection, const std::string& path) {
  if (!connection.empty()) lab::CheckConnectionString(connection);
  history::Recorder h = OpenToWrite(path);
  Output o;
  h.SetLab(connection);
  if (connection.empty())
    o.out = "The station sends its records to no lab\n";
  else
    o.out = "The station sends its records to the lab " + TerminalText(connection) + "; " +
            Waiting(h.NotSentToLab()) + " wait, which systemcal-history sync sends\n";
  const std::string named = history::LabConnection(h.Station());
  if (named != connection) o.out += "(SYSTEMCAL_LAB names another for this process)\n";
  return o;
}

Output Init(const std::vector<std::string>& args, const std::string& path) {
  if (args.size() > 1) throw UsageError{"lab init takes one CONNINFO at most"};
  std::string connection;
  if (args.empty()) {
    connection = history::LabConnection(SettingsOf(history::OpenForReading(path)));
    if (connection.empty())
      throw Failure{"no lab named: give lab init the lab's CONNINFO, or set the station's lab"};
  } else {
    connection = args[0];
  }
  lab::CheckConnectionString(connection);
  const lab::InitOutcome outcome = lab::Init(connection);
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
  const std::string connection = history::LabConnection(SettingsOf(history::OpenForReading(path)));
  if (connection.empty()) throw Failure{kNoLab};
  lab::CheckConnectionString(connection);
  const lab::Assignment assignment = lab::Assign(connection, args[0], args[1]);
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
  // Read once for its settings, then opened once to mark what the lab acknowledged.
  std::optional<history::Reader> reader = history::OpenForReading(path);
  const std::string connection = history::LabConnection(SettingsOf(reader));
  if (connection.empty()) {
    if (ifSet) return {};
    throw Failure{kNoLab};
  }
  lab::CheckConnectionString(connection);
  if (!reader) return {0, "Nothing to send: no history at " + TerminalText(path) + "\n", {}};
  reader.reset();
  // One sync of a history at a time, by a lock beside it: a detached one (Finish's) leaves the
  // send to the one running, which sends the rest; a plain one waits for it, then sends the
  // rest itself. Two syncs at once would be safe, only wasted: many waiting on a slow lab would
  // pile up.
  const SyncLock lock(path, !detached);
  if (!lock.Held()) return {};
  history::Recorder h = OpenToWrite(path);
  const lab::SyncOutcome sent = lab::Sync(connection, h);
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

}  // namespace history_cli::detail
