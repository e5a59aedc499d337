// systemcal-history's commands that read records: list, show, which, due, restore and report,
// each written once against the source it is given, the station's history or the lab.
#include <sys/types.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

#include "calib/cal_file.h"
#include "calib/file_read.h"
#include "calib/file_write.h"
#include "calib/same_file.h"
#include "history/absolute_path.h"
#include "history/sha256.h"
#include "history/station.h"
#include "lab/lab_reader.h"
#include "tools/common/json_writer.h"
#include "tools/common/terminal_text.h"
#include "tools/history/history_cli_detail.h"
#include "tools/history/record_json.h"
#include "tools/history/record_text.h"
#include "tools/report/history_report.h"

namespace history_cli::detail {
namespace {

using tools::TerminalText;

// list's words: which records, and in which form.
struct ListArguments {
  // The board index and file that `list` filters by. Both are optional.
  history::ListFilter filter;
  // At most one of `json` and `csv` may be set; ParseList rejects both together.
  bool json = false;
  bool csv = false;
};

// due's words.
struct DueOptions {
  // The number of days ahead that still counts as due. When absent, only overdue records set
  // status 1.
  std::optional<int> within;
  bool json = false;
  bool csv = false;
};

// What a printer of a long list hands on at a time.
constexpr std::size_t kChunkBytes = 64 * 1024;

// How a source's records are called in usage messages: "ID" or "STATION:ID".
std::string LabelWord(const Source& source) {
  return source.IsLab() ? "STATION:ID" : "ID";
}

// A record's name as given, checked against the form its source names records by: for the
// station, a record's number, given back as the number it is.
std::string ParseLabel(const Source& source, const std::string& text) {
  // For the station, the label used for lookup is the decimal form of the parsed number, not the
  // text exactly as typed.
  if (!source.IsLab()) return std::to_string(ParseId(text));
  // A lab label is kept exactly as typed once SplitLabId accepts its form.
  if (!lab::SplitLabId(text))
    throw UsageError{"a record of the lab is STATION:ID, as --lab list names it, not \"" + text +
                     "\""};
  return text;
}

std::string NoRecord(const Source& source, const std::string& label) {
  // The lab is named as "the lab". For the station, the message gives the history's location from
  // Where().
  return "no record " + label + " in " + (source.IsLab() ? "the lab" : source.Where());
}

history::LabelledRecord FindRecord(const Source& source, const std::string& label) {
  // Both sources are searched by the label string: a decimal ID for the station, STATION:ID for
  // the lab.
  std::optional<history::LabelledRecord> found = source.Records().Find(label);
  if (!found) throw Failure{NoRecord(source, label)};
  return std::move(*found);
}

std::string NoRecordsIn(const Source& source) {
  return (source.IsLab() ? "No records in the lab " : "No records in ") +
         TerminalText(source.Where()) + "\n";
}

// R, with its "labId" after every key of R where the source is the lab.
void AppendJson(const Source& source, const history::LabelledRecord& r, std::string& out) {
  if (source.IsLab())
    AppendLabRecordJson(r.record, r.label, out);
  else
    AppendRecordJson(r.record, out);
}

std::int32_t ParseBoard(const std::string& text) {
  std::int32_t index = 0;
  // from_chars must consume the whole text, so an empty text, surrounding spaces or trailing
  // characters such as "3x" are rejected. A value outside int32 range is also refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (error != std::errc() || end != text.data() + text.size())
    throw UsageError{"--board needs a device index, not \"" + text + "\""};
  return index;
}

// Days since 1970-01-01 of a "YYYY-MM-DD" date; none for anything else.
std::optional<long> DayNumber(const std::string& date) {
  std::tm day{};
  // Field widths bound the numbers, but text after the day is not checked, so a date followed by a
  // "T..." time still parses.
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &day.tm_year, &day.tm_mon, &day.tm_mday) != 3)
    return std::nullopt;
  day.tm_year -= 1900;
  day.tm_mon -= 1;
  // Setting the time to noon UTC keeps the value well inside its day. Dividing by 86400 then gives
  // the day number; for example, noon of day 1 is 129600 seconds, which gives 1.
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

ListArguments ParseList(const std::vector<std::string>& args) {
  ListArguments list;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg == "--json") {
      list.json = true;
    } else if (arg == "--csv") {
      list.csv = true;
    } else if (arg == "--board" || arg == "--file") {
      // This is checked before `++k`, so a trailing --board or --file is a usage error.
      if (k + 1 >= args.size()) throw UsageError{arg + " needs a value"};
      const std::string& value = args[++k];
      if (arg == "--board")
        list.filter.boardIndex = ParseBoard(value);
      else
        list.filter.file = history::AbsolutePath(value);
    } else {
      throw UsageError{"list takes no \"" + arg + "\""};
    }
  }
  // Both flags are checked only after the loop, so their order on the command line does not
  // matter.
  if (list.json && list.csv) throw UsageError{"--json and --csv exclude each other"};
  return list;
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
      // The window is 0 to kMaxIntervalDays days. With 0, a record due today also sets status 1.
      options.within = ParseWhole("--within", args[++k], 0, history::kMaxIntervalDays);
    } else {
      throw UsageError{"due takes no \"" + arg + "\""};
    }
  }
  if (options.json && options.csv) throw UsageError{"--json and --csv exclude each other"};
  return options;
}

}  // namespace

// Printed as it is read: a long list is never held, neither as records nor as text.
Output List(const std::vector<std::string>& args, const Source& source, const Sink& out) {
  // In JSON form the document opens with the source's key naming where the records come from. CSV
  // gets its header even when nothing matches.
  const auto [filter, asJson, asCsv] = ParseList(args);
  const history::RecordSource& records = source.Records();
  std::string text;
  if (asJson)
    text = std::string("{\"") + source.Key() +
           "\": " + CompactJson(nlohmann::ordered_json(source.Where())) + ", \"records\": [";
  // The lab adds a final labId column, which matches the cell appended on each row below.
  if (asCsv) text = CsvHeader() + (source.IsLab() ? ",labId\r\n" : "\r\n");
  std::size_t count = 0;
  records.Each(filter, [&](const history::LabelledRecord& r) {
    if (asJson) {
      // One record to a line, which keeps a long list easy to read by line.
      text += count == 0 ? "\n  " : ",\n  ";
      AppendJson(source, r, text);
    } else if (asCsv) {
      AppendRecordCsv(r.record, text);
      // Both branches end the row with CRLF, as the header does.
      text += source.IsLab() ? "," + CsvCell(r.label) + "\r\n" : "\r\n";
    } else {
      text += RecordLine(r.record, r.label);
    }
    ++count;
    // Text is handed to the sink once it reaches 64 KiB. Memory therefore stays near one chunk
    // plus one record, however many records match.
    if (text.size() >= kChunkBytes) {
      out(text);
      text.clear();
    }
  });
  if (asJson)
    text += count == 0 ? "]}\n" : "\n]}\n";
  else if (!asCsv && count == 0)
    text = NoRecordsIn(source);
  // The last piece is always sent, even when empty. The returned Output is empty because
  // everything went through the sink.
  out(text);
  return {};
}

Output Show(const std::vector<std::string>& args, const Source& source) {
  std::optional<std::string> label;
  bool asJson = false;
  // The first argument not starting with "-" is the label. A second such argument, or any other
  // dashed argument (including "-"), is a usage error.
  for (const std::string& arg : args) {
    if (arg == "--json")
      asJson = true;
    else if (!label && !arg.starts_with("-"))
      label = ParseLabel(source, arg);
    else
      throw UsageError{"show takes one " + LabelWord(source) + " and --json, not \"" + arg + "\""};
  }
  if (!label)
    throw UsageError{(source.IsLab() ? "show needs a " : "show needs an ") + LabelWord(source)};
  const history::LabelledRecord r = FindRecord(source, *label);
  // In plain text the record is printed with its label; JSON gets one line.
  if (!asJson) return {0, RecordDetails(r.record, r.label), {}};
  std::string json;
  AppendJson(source, r, json);
  return {0, json + "\n", {}};
}

Output Which(const std::vector<std::string>& args, const Source& source) {
  if (args.empty()) throw UsageError{"which needs a FILE"};
  // "--" is allowed and skipped. A lone "-" is not rejected and is passed on as a file name.
  for (const std::string& arg : args)
    if (arg.starts_with("-") && arg != "-" && arg != "--")
      throw UsageError{"which takes no " + arg};
  const history::RecordSource& records = source.Records();
  Output o;
  for (const std::string& file : args) {
    if (file == "--") continue;
    // Reading is capped at kCalFileBytes. A file over the cap is not a read error; it only cannot
    // match any table.
    const calib::FileContents contents = calib::ReadRegularFile(file, calib::kCalFileBytes);
    if (contents.status != calib::ReadStatus::Ok &&
        contents.status != calib::ReadStatus::TooLarge) {
      o.err += kProgram +
               TerminalText("cannot read " + file + ": " +
                            (contents.reason.empty() ? "not a regular file" : contents.reason)) +
               "\n";
      // An unreadable file sets status 1, but the remaining files are still checked. The same
      // happens for a file not found below.
      o.status = 1;
      continue;
    }
    std::vector<history::LabelledRecord> found;
    // Only a calibration file's size can be a table of the history.
    if (contents.status == calib::ReadStatus::Ok)
      found = records.WithTable(history::Sha256Hex(contents.bytes));
    if (found.empty()) {
      o.out += TerminalText(file) + ": not in " + source.Name() + "\n";
      o.status = 1;
      continue;
    }
    o.out += TerminalText(file) + ":";
    for (std::size_t k = 0; k < found.size(); ++k)
      o.out += (k ? ", record " : " record ") + TerminalText(found[k].label) + " (" +
               TerminalText(found[k].record.time) + ")";
    o.out += "\n";
  }
  return o;
}

Output Due(const std::vector<std::string>& args, const Source& source) {
  const DueOptions options = ParseDue(args);
  // Each record Newest returns becomes one row, in the order returned.
  const std::vector<history::LabelledRecord> newest = source.Records().Newest();
  const bool lab = source.IsLab();
  // Today is the UTC day number on the same scale as DayNumber. For example, a due day of 19000
  // with today at 18995 gives daysLeft 5. That sets status 1 under --within 7, but not without
  // --within.
  const long today = static_cast<long>(std::time(nullptr) / 86400);
  Output o;
  std::string json = std::string("{\"") + source.Key() +
                     "\": " + CompactJson(nlohmann::ordered_json(source.Where())) + ", \"due\": [";
  std::string csv =
      std::string(
          "board.index,board.name,board.productId,range.index,range.caption,differential,"
          "record,time,due,daysLeft,overdue") +
      (lab ? ",labId" : "") + "\r\n";
  std::string text;
  for (std::size_t k = 0; k < newest.size(); ++k) {
    const history::Record& r = newest[k].record;
    const std::string& label = newest[k].label;
    std::optional<long> daysLeft;
    if (r.due)
      if (const std::optional<long> day = DayNumber(*r.due)) daysLeft = *day - today;
    const bool overdue = daysLeft && *daysLeft < 0;
    if (overdue || (daysLeft && options.within && *daysLeft <= *options.within)) o.status = 1;

    // All three forms are built for every row; only one is chosen after the loop.
    json += k == 0 ? "\n  " : ",\n  ";
    JsonWriter w(json);
    w.Open();
    // `false` leaves nameCut out of due's board object.
    AppendBoardJson(w, r, false);
    w.Field("record", r.id);
    w.Field("time", r.time);
    w.Field("due", r.due);
    w.Field("daysLeft", daysLeft);
    w.Field("overdue", overdue);
    if (lab) w.Field("labId", label);
    w.Close();

    csv += std::to_string(r.boardIndex) + "," + CsvCell(r.boardName) + "," +
           std::to_string(r.productId) + "," + std::to_string(r.rangeIndex) + "," +
           CsvCell(r.rangeCaption) + "," + (r.differential ? "true" : "false") + "," +
           std::to_string(r.id) + "," + CsvCell(r.time) + "," + CsvCell(r.due.value_or("")) + "," +
           (daysLeft ? std::to_string(*daysLeft) : "") + "," + (overdue ? "true" : "false") +
           (lab ? "," + CsvCell(label) : "") + "\r\n";

    char line[64];
    // The due date is left-aligned in 10 columns and the day count right-aligned in 9, under the
    // header's columns. snprintf truncates anything longer than the 64-byte buffer.
    std::snprintf(line, sizeof line, "%-10s  %9s  ",
                  r.due ? TerminalText(*r.due).c_str() : "not known",
                  daysLeft ? std::to_string(*daysLeft).c_str() : "");
    const std::string record = TerminalText(label);
    // The label is right-aligned to width 6 to line up under "RECORD". Longer labels push the row
    // right.
    text += line + std::string(record.size() < 6 ? 6 - record.size() : 0, ' ') + record + "  " +
            Board(r) + (overdue ? "  OVERDUE" : "") + "\n";
  }
  json += newest.empty() ? "]}\n" : "\n]}\n";
  // The flags are checked in order JSON, then CSV, then text. ParseDue has already ruled out both
  // being set.
  if (options.json)
    o.out = json;
  else if (options.csv)
    o.out = csv;
  else if (newest.empty())
    o.out = NoRecordsIn(source);
  else
    o.out = "DUE         DAYS LEFT  RECORD  BOARD, RANGE, INPUT\n" + text;
  return o;
}

// Without --force the file is made exclusively: a name taken before or during the write, by a
// file or a link, is left as it is and refused.
Output Restore(const std::vector<std::string>& args, const Source& source) {
  // A lone "-" is taken as an operand, not an option.
  bool force = false, replaced = false;
  std::vector<std::string> operands;
  for (const std::string& arg : args) {
    if (arg == "--force")
      force = true;
    else if (arg == "--replaced")
      replaced = true;
    else if (arg.starts_with("-") && arg != "-")
      throw UsageError{"restore takes no \"" + arg + "\""};
    else
      operands.push_back(arg);
  }
  // The operands are the label first and the target path second.
  if (operands.size() != 2)
    throw UsageError{"restore needs " + std::string(source.IsLab() ? "a " : "an ") +
                     LabelWord(source) + " and a PATH"};
  const std::string label = ParseLabel(source, operands[0]);
  const std::string& target = operands[1];
  const history::LabelledRecord r = FindRecord(source, label);
  // --replaced needs a record that replaced a file; otherwise there is nothing to bring back.
  if (replaced && !r.record.replaced) throw Failure{"record " + label + " replaced no file"};
  const std::optional<std::string> content =
      source.Records().Content(r.record, replaced ? r.record.replaced->sha256 : r.record.sha256);
  if (!content)
    throw Failure{source.IsLab() ? "the lab lacks the content of record " + label
                                 : "History " + source.Where() + ": the content of record " +
                                       label + " is missing"};
  // The replaced file comes back with its mode; a table, as a new calibration file would be.
  std::optional<mode_t> mode;
  // A mode is passed only for a replaced file with a recorded mode. Otherwise no mode is passed,
  // and the table is written as a new file would be.
  if (replaced && r.record.replaced->mode) mode = static_cast<mode_t>(*r.record.replaced->mode);
  // --force is for a file of the user's, never for the record of every calibration.
  const std::string& historyPath = source.HistoryPath();
  // Both the same file and the same directory entry are checked. This refusal holds even with
  // --force.
  if (calib::SameFile(target, historyPath) || calib::SameEntry(target, historyPath))
    throw Failure{target + " is the calibration history: restore never writes over it"};
  try {
    if (force)
      calib::SaveFile(target, *content, mode);
    else
      calib::SaveNewFile(target, *content, mode);
  } catch (const calib::FileExistsError&) {
    throw Failure{target + " exists: give --force to replace it"};
  } catch (const calib::FileWriteError& e) {
    throw Failure{e.what()};
  }
  Output o{0,
           "Wrote " + std::string(replaced ? "the file record " : "the table of record ") + label +
               (replaced ? " replaced" : "") + " to " + TerminalText(target) + "\n",
           {}};
  // What the tools do is on the station's record too; a note that cannot be written never
  // undoes the restore. The lab is only ever sent notes, never given them here.
  if (source.IsLab()) return o;
  try {
    // The note is written only after the file is. A failure to note it goes to stderr while the
    // status stays 0.
    history::Recorder recorder = OpenToWrite(historyPath);
    recorder.AddNote(
        r.record.id,
        std::string(replaced ? "restored the replaced file to " : "restored the table to ") +
            history::AbsolutePath(target),
        history::CurrentOperator().login, Now());
  } catch (const Failure& e) {
    o.err = kProgram + std::string("the note was not recorded: ") + TerminalText(e.message) + "\n";
  } catch (const history::HistoryError& e) {
    o.err = kProgram + std::string("the note was not recorded: ") + TerminalText(e.what()) + "\n";
  }
  return o;
}

// The printed record: a station's record numbered NAME:ID on its pages, a lab's as --lab list
// names it.
Output Report(const std::vector<std::string>& args, const Source& source) {
  // The lookup hands history_report each record with its table. The table may be absent. Bad lab
  // labels and missing records are raised as runtime_error.
  const history_report::RecordSource find = [&](const std::string& label) {
    if (source.IsLab() && !lab::SplitLabId(label))
      throw std::runtime_error("a lab's record is STATION:ID, not \"" + label + "\"");
    std::optional<history::LabelledRecord> r = source.Records().Find(label);
    if (!r) throw std::runtime_error(NoRecord(source, label));
    std::optional<std::string> table = source.Records().Content(r->record, r->record.sha256);
    std::string number =
        source.IsLab() ? std::move(r->label) : record_report::RecordNumber(r->record);
    return history_report::RecordToPrint{std::move(r->record), std::move(number), std::move(table)};
  };
  const history_report::Outcome report =
      history_report::Run(args, source.HistoryPath(), find, !source.IsLab());
  // Status 2 from the report is a usage mistake; any other nonzero status is a plain failure.
  if (report.status == 2) throw UsageError{report.problem};
  if (report.status != 0) throw Failure{report.problem};
  return {0, report.out, {}};
}

}  // namespace history_cli::detail
