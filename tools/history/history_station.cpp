// systemcal-history's commands that only the station's own history has: its settings, notes,
// and the check of its chains and contents.
#include <optional>
#include <string>

#include "history/station.h"
#include "tools/common/progress.h"
#include "tools/common/terminal_text.h"
#include "tools/history/history_cli_detail.h"

namespace history_cli::detail {
using tools::TerminalText;

// Options may come in any order and a repeated one keeps its last value. The history is opened for
// writing even with no options, so plain `station` only prints the settings.
Output Station(const std::vector<std::string>& args, const std::string& path) {
  std::optional<std::string> reference;
  std::optional<int> interval;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg != "--reference" && arg != "--interval")
      throw UsageError{"station takes no \"" + arg + "\""};
    // This is checked before `++k`, so an option given last without a value is a usage error
    // instead of a read past the end of `args`.
    if (k + 1 >= args.size()) throw UsageError{arg + " needs a value"};
    if (arg == "--reference")
      reference = args[++k];
    else
      interval = ParseWhole("--interval", args[++k], 1, history::kMaxIntervalDays);
  }
  // Changes are made only after every argument has parsed, so one bad argument leaves the settings
  // untouched.
  history::Recorder h = OpenToWrite(path);
  if (reference) h.SetReference(*reference);
  if (interval) h.SetIntervalDays(*interval);
  // The settings are read back after the setters run, so the printout shows the values just
  // stored.
  const history::StationSettings s = h.Station();
  Output o;
  o.out = "station id:  " + s.id + "\nhost name:   " + TerminalText(history::HostName()) +
          "\nreference:   " + (s.reference.empty() ? "not given" : TerminalText(s.reference)) +
          "\ninterval:    " + std::to_string(s.intervalDays) +
          " days\nhistory:     " + TerminalText(path) + "\n";
  return o;
}

Output AddNote(const std::vector<std::string>& args, const std::string& path) {
  // The ID is parsed and the text checked before the history is opened, so a bad operand never
  // touches the file.
  if (args.size() != 2) throw UsageError{"note needs an ID and a TEXT"};
  const std::int64_t id = ParseId(args[0]);
  if (args[1].empty()) throw UsageError{"a note needs a TEXT"};
  history::Recorder h = OpenToWrite(path);
  // The note is stamped with the current operator's login and the time from Now(). The number
  // printed is the note's own ID as AddNote returns it, not the record's.
  const history::Note note = h.AddNote(id, args[1], history::CurrentOperator().login, Now());
  return {
      0, "Added note " + std::to_string(note.id) + " to record " + std::to_string(id) + "\n", {}};
}

Output Verify(const std::vector<std::string>& args, const std::string& path) {
  if (!args.empty()) throw UsageError{"verify takes no \"" + args[0] + "\""};
  // A history that does not exist is not an error: the command answers with status 0 and says
  // there was nothing to check.
  const std::optional<history::Reader> h = history::OpenForReading(path);
  if (!h) return {0, "No history at " + TerminalText(path) + ": nothing to verify\n", {}};
  tools::TerminalProgress shown(kProgram + std::string("verify"),
                                tools::TerminalProgress::Show::Always);
  const history::Verification v =
      h->Verify([&](const history::Progress& p) { shown.Update(p.done, p.total); });
  const std::string history = "History " + TerminalText(path) + ": ";
  // On any problem the status is 1. Stdout lists every problem, one per line, and stderr names
  // only the first. For example, three problems give the first one plus "(and 2 more, listed
  // above)".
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
  // A history from before chaining still passes with status 0. The message gives its schema
  // version, and only the contents are reported as whole.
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

}  // namespace history_cli::detail
