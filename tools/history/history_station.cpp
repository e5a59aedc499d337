// systemcal-history's commands for a lab's record: the station's settings, notes, the check of
// the chain, and what is due.
#include <ctime>
#include <optional>
#include <string>

#include "history/station.h"
#include "tools/common/json_writer.h"
#include "tools/common/progress.h"
#include "tools/common/terminal_text.h"
#include "tools/history/history_cli_detail.h"
#include "tools/history/record_json.h"

namespace history_cli::detail {
namespace {

using tools::TerminalText;

// Days since 1970-01-01 of a "YYYY-MM-DD" date; none for anything else.
std::optional<long> DayNumber(const std::string& date) {
  std::tm day{};
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &day.tm_year, &day.tm_mon, &day.tm_mday) != 3)
    return std::nullopt;
  day.tm_year -= 1900;
  day.tm_mon -= 1;
  day.tm_hour = 12;
  const std::time_t when = ::timegm(&day);
  if (when == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<long>(when / 86400);
}

std::string Board(const history::Record& r) {
  return "board " + std::to_string(r.boardIndex) +
         (r.boardName.empty() ? "" : " (" + TerminalText(r.boardName) + ")") + ", " +
         TerminalText(r.rangeCaption) + ", " + (r.differential ? "differential" : "single-ended");
}

}  // namespace

Output Station(const std::vector<std::string>& args, const std::string& path) {
  std::optional<std::string> reference;
  std::optional<int> interval;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg != "--reference" && arg != "--interval")
      throw UsageError{"station takes no \"" + arg + "\""};
    if (k + 1 >= args.size()) throw UsageError{arg + " needs a value"};
    if (arg == "--reference")
      reference = args[++k];
    else
      interval = ParseWhole("--interval", args[++k], 1, history::kMaxIntervalDays);
  }
  history::Recorder h = OpenToWrite(path);
  try {
    if (reference) h.SetReference(*reference);
    if (interval) h.SetIntervalDays(*interval);
    const history::StationSettings s = h.Station();
    Output o;
    o.out = "station id:  " + s.id + "\nhost name:   " + TerminalText(history::HostName()) +
            "\nreference:   " + (s.reference.empty() ? "not given" : TerminalText(s.reference)) +
            "\ninterval:    " + std::to_string(s.intervalDays) +
            " days\nhistory:     " + TerminalText(path) + "\n";
    return o;
  } catch (const history::HistoryError& e) {
    throw Failure{e.what()};
  }
}

Output AddNote(const std::vector<std::string>& args, const std::string& path) {
  if (args.size() != 2) throw UsageError{"note needs an ID and a TEXT"};
  const std::int64_t id = ParseId(args[0]);
  if (args[1].empty()) throw UsageError{"a note needs a TEXT"};
  history::Recorder h = OpenToWrite(path);
  try {
    const history::Note note = h.AddNote(id, args[1], history::CurrentOperator().login, Now());
    return {
        0, "Added note " + std::to_string(note.id) + " to record " + std::to_string(id) + "\n", {}};
  } catch (const history::HistoryError& e) {
    throw Failure{e.what()};
  }
}

Output Verify(const std::vector<std::string>& args, const std::string& path) {
  if (!args.empty()) throw UsageError{"verify takes no \"" + args[0] + "\""};
  const std::optional<history::Reader> h = OpenExisting(path);
  if (!h) return {0, "No history at " + TerminalText(path) + ": nothing to verify\n", {}};
  history::Verification v;
  try {
    tools::TerminalProgress shown(kProgram + std::string("verify"),
                                  tools::TerminalProgress::Show::Always);
    v = h->Verify([&](const history::Progress& p) { shown.Update(p.done, p.total); });
  } catch (const history::HistoryError& e) {
    throw Failure{e.what()};
  }
  const std::string history = "History " + TerminalText(path) + ": ";
  if (!v.problems.empty()) {
    Output o{1, {}, {}};
    for (const std::string& problem : v.problems) o.out += TerminalText(problem) + "\n";
    o.err = kProgram + history + TerminalText(v.problems[0]) +
            (v.problems.size() > 1
                 ? " (and " + std::to_string(v.problems.size() - 1) + " more, listed above)"
                 : "") +
            "\n";
    return o;
  }
  const std::string contents = std::to_string(v.contents) + " kept contents";
  if (!v.chained)
    return {0,
            history + "its records were made before records were chained (schema " +
                std::to_string(h->Version()) +
                ") and are not chained, which the next Finish does; its " + contents +
                " are whole\n",
            {}};
  return {0,
          history + std::to_string(v.records) + " records, " + std::to_string(v.notes) +
              " notes and " + contents + ", all whole\n",
          {}};
}

DueOptions ParseDue(const std::vector<std::string>& args) {
  DueOptions options;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--csv") {
      options.csv = true;
    } else if (arg == "--within") {
      if (k + 1 >= args.size()) throw UsageError{"--within needs a value"};
      options.within = ParseWhole("--within", args[++k], 0, history::kMaxIntervalDays);
    } else {
      throw UsageError{"due takes no \"" + arg + "\""};
    }
  }
  if (options.json && options.csv) throw UsageError{"--json and --csv exclude each other"};
  return options;
}

Output Due(const std::vector<std::string>& args, const std::string& path) {
  const DueOptions options = ParseDue(args);
  std::vector<history::Record> newest;
  try {
    if (const std::optional<history::Reader> h = OpenExisting(path)) newest = h->Newest();
  } catch (const history::HistoryError& e) {
    throw Failure{e.what()};
  }
  return DueOutput(newest, {}, options, "history", path);
}

Output DueOutput(const std::vector<history::Record>& newest, const std::vector<std::string>& labIds,
                 const DueOptions& options, const char* sourceKey, const std::string& source) {
  const bool lab = !labIds.empty();
  const long today = static_cast<long>(std::time(nullptr) / 86400);
  Output o;
  std::string json = std::string("{\"") + sourceKey +
                     "\": " + CompactJson(nlohmann::ordered_json(source)) + ", \"due\": [";
  std::string csv =
      std::string(
          "board.index,board.name,board.productId,range.index,range.caption,differential,"
          "record,time,due,daysLeft,overdue") +
      (lab ? ",labId" : "") + "\r\n";
  std::string text;
  for (std::size_t k = 0; k < newest.size(); ++k) {
    const history::Record& r = newest[k];
    std::optional<long> daysLeft;
    if (r.due)
      if (const std::optional<long> day = DayNumber(*r.due)) daysLeft = *day - today;
    const bool overdue = daysLeft && *daysLeft < 0;
    if (overdue || (daysLeft && options.within && *daysLeft <= *options.within)) o.status = 1;

    json += k == 0 ? "\n  " : ",\n  ";
    JsonWriter w(json);
    w.Open();
    AppendBoardJson(w, r, false);
    w.Field("record", r.id);
    w.Field("time", r.time);
    w.Field("due", r.due);
    w.Field("daysLeft", daysLeft);
    w.Field("overdue", overdue);
    if (lab) w.Field("labId", labIds[k]);
    w.Close();

    csv += std::to_string(r.boardIndex) + "," + CsvCell(r.boardName) + "," +
           std::to_string(r.productId) + "," + std::to_string(r.rangeIndex) + "," +
           CsvCell(r.rangeCaption) + "," + (r.differential ? "true" : "false") + "," +
           std::to_string(r.id) + "," + CsvCell(r.time) + "," + CsvCell(r.due.value_or("")) + "," +
           (daysLeft ? std::to_string(*daysLeft) : "") + "," + (overdue ? "true" : "false") +
           (lab ? "," + CsvCell(labIds[k]) : "") + "\r\n";

    char line[64];
    std::snprintf(line, sizeof line, "%-10s  %9s  ",
                  r.due ? TerminalText(*r.due).c_str() : "not known",
                  daysLeft ? std::to_string(*daysLeft).c_str() : "");
    const std::string record = lab ? TerminalText(labIds[k]) : std::to_string(r.id);
    text += line + std::string(record.size() < 6 ? 6 - record.size() : 0, ' ') + record + "  " +
            Board(r) + (overdue ? "  OVERDUE" : "") + "\n";
  }
  json += newest.empty() ? "]}\n" : "\n]}\n";
  if (options.json)
    o.out = json;
  else if (options.csv)
    o.out = csv;
  else if (newest.empty())
    o.out = (lab ? "No records in the lab " : "No records in ") + TerminalText(source) + "\n";
  else
    o.out = "DUE         DAYS LEFT  RECORD  BOARD, RANGE, INPUT\n" + text;
  return o;
}

}  // namespace history_cli::detail
