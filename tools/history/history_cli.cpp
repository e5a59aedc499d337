/*
 * Parses systemcal-history's command line, sends each command to its handler, and turns whatever
 * stops a command into an exit status and a message. Run (the Sink overload) answers an empty
 * command line and --help itself, then calls Command. Command reads the history's path once. It
 * hands a record-reading command to ReadRecords with a station or lab Source, or calls the
 * station's or lab's own command with the path. ReadRecords runs the command and then adds the
 * rows its source skipped to stderr. The shared helpers that parse IDs and numbers, open the
 * history to write and give the time are defined here too.
 */
#include "tools/history/history_cli.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <iterator>
#include <optional>
#include <string_view>

#include "history/history.h"
#include "history/location.h"
#include "history/station_records.h"
#include "lab/lab_error.h"
#include "tools/common/terminal_text.h"
#include "tools/history/history_cli_detail.h"

namespace history_cli {

// The full help that --help and -h print to stdout with status 0. Its usage lines are a longer
// form of kUsage, which is what a usage mistake prints, so a command or option added to one must
// also go into the other and into Command's dispatch.
const char kHelp[] =
    R"(systemcal-history: the calibration history, a lab's record of each calibration.

usage: systemcal-history list [--board N] [--file PATH] [--json | --csv]
       systemcal-history show ID [--json]
       systemcal-history restore [--force] ID PATH
       systemcal-history restore [--force] --replaced ID PATH
       systemcal-history which FILE...
       systemcal-history station [--reference TEXT] [--interval DAYS]
       systemcal-history note ID TEXT
       systemcal-history verify
       systemcal-history due [--within DAYS] [--json | --csv]
       systemcal-history report ID --pdf FILE [--paper a4|letter] [--force]
       systemcal-history lab [--connect CONNINFO]
       systemcal-history lab init [CONNINFO]
       systemcal-history lab assign STATION-ID LOGIN
       systemcal-history sync [--if-set] [--detached]
       systemcal-history --lab list [--board N] [--file PATH] [--json | --csv]
       systemcal-history --lab show STATION:ID [--json]
       systemcal-history --lab restore [--force] [--replaced] STATION:ID PATH
       systemcal-history --lab which FILE...
       systemcal-history --lab due [--within DAYS] [--json | --csv]
       systemcal-history --lab report STATION:ID --pdf FILE [--paper a4|letter] [--force]
       systemcal-history --help

Every Finish of systemcal is recorded: the time (UTC), the program's version, the station (its
id, made with the history, and the host's name), the operator (login and name), the reference
standard, the board (its index, product id and name), the range and input mode, the two points
as typed and read with the raw count behind each reading and what the chain read there with the
table used before ("as found") and with the new one ("as left"), the coefficients CalOffset and
CalGain, the file written with the SHA-256 and content of its table, the bytes and mode of the
file it replaced, if any, and when the next calibration is due. Records are never changed: notes
are added, and a chain of SHA-256 digests lets verify find edits made behind the history's back.
The history is the file that SYSTEMCAL_HISTORY names, else
$XDG_DATA_HOME/systemcal/history.sqlite3 (~/.local/share/systemcal/history.sqlite3 when
XDG_DATA_HOME is unset). The text output shows control characters of names and paths escaped,
as git does (\x1b for ESC, \u0085 for a C1 character, \\ for a backslash), so that no record can
act on the terminal.

A lab may gather every station's records in one PostgreSQL database. The station's history
stays its own record and works without the network; sync sends the lab what it has not
acknowledged, and systemcal's Finish starts it after each record without waiting for it. The
lab is a libpq connection string (key=value pairs or a postgresql:// URI), kept as a setting of
the station, or named by SYSTEMCAL_LAB for one process. A string that holds a password is
refused: keep it in ~/.pgpass, or log in with a client certificate, peer or GSSAPI; on a lab's
network use sslmode=verify-full. In the lab a record is STATION:ID, the station's name (or the
first 8 digits of its id where two stations share a name) and its id there.

Commands:
  list                   the records, newest first; a missing history is an empty one
  show ID                one record in full
  restore ID PATH        write the table that record ID wrote to PATH, made as a new file:
                         refused if anything has the name, a link included, even one that
                         appears while it writes; a note on the record says where it went
  which FILE             for each FILE, the records whose table is its content, or "not in
                         the history"
  station                the station's settings, made with the history when there is none;
                         --reference and --interval change them
  note ID TEXT           add a note to record ID, with its time and operator
  verify                 follow the chain of records and of notes and check every kept
                         content against its SHA-256; name the first record that does not match
  due                    for each board, range and input mode, its newest record, when it is
                         due and the days left; overdue ones marked
  report ID              write the printed record of record ID to the PDF file that --pdf
                         names: the board, range and input mode, the time in UTC and local
                         time, the operator and station, the program's version, the reference
                         standard, the two points as found and as left with their errors, the
                         coefficients, the files with their SHA-256, the inspector's warnings,
                         the due date, the notes and the correction curve, each page headed
                         with the record number (the station's name and the id, NAME:ID);
                         FILE is made as a new file, as restore makes PATH
  lab                    the lab database the station sends its records to, and how many
                         records and notes wait to be sent; --connect sets it ("" for none);
                         lab init [CONNINFO] makes the lab's schema systemcal in the database
                         named (else the station's lab), or brings it to this version, owned
                         by the role that runs it, with the roles systemcal_station (INSERT
                         and SELECT) and systemcal_reader (SELECT) for the lab to grant to its
                         logins: GRANT systemcal_station TO LOGIN; lab assign gives the
                         station STATION-ID (or a unique start of it) to LOGIN, as the lab's
                         owner does after a change of PC: a login sends as its own station alone
  sync                   send the lab every record and note it has not acknowledged, oldest
                         first, with the contents they name; run again, it sends exactly the
                         rest; one sync of a history at a time: a plain one waits for the one
                         running, one with --detached leaves the send to it and exits 0

Options:
  --board N              list only the records of board index N (-3 for the reserved index)
  --file PATH            list only the records that wrote PATH (its folder resolved)
  --json                 print JSON: list prints {"history": PATH, "records": [R, ...]}, show
                         one R, each R being {"id", "time", "version", "board": {"index",
                         "name", "productId", "nameCut"}, "range": {"index", "caption"},
                         "differential", "offset": {"expected", "observed", "count",
                         "asFound", "asLeft"}, "gain": {the same}, "calOffset", "calGain",
                         "file", "sha256", "replaced": {"sha256", "bytes", "mode"} or null,
                         "station": {"id", "name"}, "operator": {"login", "name"},
                         "reference", "asFound": {"sha256", "source"} or null, "due",
                         "notes": [{"time", "operator", "text"}], "chain"}; due prints
                         {"history", "due": [{"board", "range", "differential", "record",
                         "time", "due", "daysLeft", "overdue"}]}
  --csv                  print a header line and one line per record, the JSON's fields
                         flattened in the same order (board.index, ..., chain), the notes'
                         texts in one cell joined by " | ", quoted as RFC 4180 does; a cell
                         that begins with =, +, - or @, a TAB or a CR gets a leading ' so
                         that a spreadsheet does not run it as a formula, unless it is a
                         number
  --replaced             restore the file that record ID replaced instead of its table, with
                         the mode it had
  --pdf FILE             the PDF file report writes
  --paper a4|letter      report's paper size (default a4)
  --force                let restore replace an existing PATH, and report an existing FILE, a
                         link being followed to its file; without it both refuse a name that
                         exists; report never replaces the history
  --reference TEXT       the station's reference standard, recorded with each run from now
                         on, for example "calibrator model, serial 123, certificate 456, due
                         2027-05-01"; empty for "not given"
  --interval DAYS        the days from a calibration until the next is due, 1 to 3660
                         (default 365), recorded with each run from now on
  --within DAYS          with due: exit 1 also when one is due within DAYS
  --connect CONNINFO     with lab: the lab's connection string to keep, checked but not tried
  --if-set               with sync: exit 0 at once, doing nothing, when no lab is set
  --lab                  before list, show, which, due, report or restore: read the lab
                         database instead of the station's history, with the same output, each
                         record named STATION:ID (JSON and CSV add "labId"); a content read
                         from the lab is checked against its SHA-256 before it is used, and
                         restore adds no note there
  --help                 print this help and exit

A command that writes (station, note, and restore's note) opens the history as Finish does, but
refuses a damaged, foreign or read-only one; restore still restores when its note cannot be
written, and says so.

Exit status: 0 on success; 1 for an unknown ID, a history that cannot be read or written, a
file that cannot be read or written, an existing PATH or FILE without --force, (which) a FILE
that is not in the history, (verify) a record, note or content that does not match, (due) one
overdue or due within DAYS, (sync and --lab) a lab that cannot be reached or refuses, with one
line why, or (sync) a record the lab holds another of under its key; 2 for a usage mistake.
)";

namespace {

// Printed on stderr after every usage mistake (status 2) and after an empty command line; the last
// line stands for the six commands that ReadsRecords accepts after --lab.
constexpr char kUsage[] =
    "usage: systemcal-history list [--board N] [--file PATH] [--json | --csv]\n"
    "       systemcal-history show ID [--json]\n"
    "       systemcal-history restore [--force] [--replaced] ID PATH\n"
    "       systemcal-history which FILE...\n"
    "       systemcal-history station [--reference TEXT] [--interval DAYS]\n"
    "       systemcal-history note ID TEXT\n"
    "       systemcal-history verify\n"
    "       systemcal-history due [--within DAYS] [--json | --csv]\n"
    "       systemcal-history report ID --pdf FILE [--paper a4|letter] [--force]\n"
    "       systemcal-history lab [--connect CONNINFO]\n"
    "       systemcal-history lab init [CONNINFO]\n"
    "       systemcal-history lab assign STATION-ID LOGIN\n"
    "       systemcal-history sync [--if-set] [--detached]\n"
    "       systemcal-history --lab list|show|which|due|report|restore ...\n";

}  // namespace

namespace detail {

// Turns a record's number as typed into its id. Text that history::RecordIdOf rejects is a usage
// mistake (exit status 2) quoting the text, which Run escapes before it prints it.
std::int64_t ParseId(const std::string& text) {
  if (const std::optional<std::int64_t> id = history::RecordIdOf(text)) return *id;
  throw UsageError{"an ID is a record's number, not \"" + text + "\""};
}

// Reads a whole decimal number from low to high inclusive. Empty text, a leading '+' or space,
// trailing characters, a value too large for an int and one outside the range all fail, each as a
// usage mistake naming the option. For example ParseWhole("--interval", "12x", 1, 3660) stops at
// the "x" and throws, while "-3" with a low of -3 is accepted, since from_chars takes a leading
// minus.
int ParseWhole(const std::string& option, const std::string& text, int low, int high) {
  int value = 0;
  // from_chars needs no terminating NUL and ignores the locale; `end` shows how far it read, which
  // the check below compares with the text's end to refuse anything left over.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    throw UsageError{option + " needs a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + text + "\""};
  return value;
}

// Only a damaged history is turned here into a Failure (exit 1), whose message says this tool will
// not set it aside; every other error of OpenForRecording passes through unchanged for Run to
// report.
history::Recorder OpenToWrite(const std::string& path) {
  try {
    return history::OpenForRecording(path);
  } catch (const history::DamagedError& e) {
    throw Failure{std::string(e.what()) +
                  "; only systemcal's Finish sets a damaged history aside, and nothing else "
                  "writes into it"};
  }
}

// The time of the call, in history::UtcTime's UTC form.
std::string Now() {
  return history::UtcTime(std::time(nullptr));
}

}  // namespace detail

namespace {

using namespace detail;

// The commands that read records: from the station's history, or with --lab from the lab.
constexpr std::string_view kRecordCommands[] = {"list", "show",   "which",
                                                "due",  "report", "restore"};

// True only for an exact match with one of the six names. So "--lab" followed by "lab", "sync" or
// a misspelling is refused by Command, and ReadRecord can rely on the name being one of the six.
bool ReadsRecords(const std::string& command) {
  return std::find(std::begin(kRecordCommands), std::end(kRecordCommands), command) !=
         std::end(kRecordCommands);
}

// Callers pass only a command that ReadsRecords accepted, so the last line stands for restore
// alone. list is the one handler given the Sink, being the one that prints as it reads.
Output ReadRecord(const std::string& command, const std::vector<std::string>& args,
                  const Source& source, const Sink& out) {
  if (command == "list") return List(args, source, out);
  if (command == "show") return Show(args, source);
  if (command == "which") return Which(args, source);
  if (command == "due") return Due(args, source);
  if (command == "report") return Report(args, source);
  return Restore(args, source);
}

// A row the source left out (in the lab, one that does not match its digest) stops no command:
// the others are given, the row is named on stderr, and the command fails at the end.
Output ReadRecords(const std::string& command, const std::vector<std::string>& args,
                   const Source& source, const Sink& out) {
  // The command runs first, and Skipped() is asked only after it has run, once its reading has
  // taken place.
  Output o = ReadRecord(command, args, source, out);
  std::string skipped;
  // Each skipped row becomes one line of its own, prefixed with the program's name and escaped,
  // since a row's text comes from the history or the lab.
  for (const std::string& row : source.Skipped())
    skipped += kProgram + tools::TerminalText(row) + "\n";
  if (skipped.empty()) return o;
  // The skipped rows go before the command's own stderr. A command that succeeded now fails with
  // 1, and one that already failed keeps its status. For example, two skipped rows and a list that
  // printed the rest give status 1, the records on stdout and two lines on stderr.
  o.err = skipped + o.err;
  if (o.status == 0) o.status = 1;
  return o;
}

Output Command(const std::string& command, const std::vector<std::string>& args, const Sink& out) {
  // Resolved once, before any argument is checked, and passed to every handler, so all of them act
  // on the same history.
  const std::string path = history::HistoryPath();
  // --lab is treated as a command of its own. Its first argument is the record command and the
  // rest are that command's arguments, so "--lab show st:7" runs show with "st:7" against the
  // lab's Source.
  if (command == "--lab") {
    // The lab holds records only: what keeps or checks a station's own history runs there.
    if (args.empty())
      throw UsageError{"--lab needs a command: list, show, which, due, report or restore"};
    if (!ReadsRecords(args[0]))
      throw UsageError{"--lab runs list, show, which, due, report and restore, not \"" + args[0] +
                       "\""};
    return ReadRecords(args[0], {args.begin() + 1, args.end()}, Source::Lab(path), out);
  }
  // The same six commands without --lab read the station's own history.
  if (ReadsRecords(command)) return ReadRecords(command, args, Source::Station(path), out);
  if (command == "lab") return Lab(args, path);
  if (command == "sync") return Sync(args, path);
  if (command == "station") return Station(args, path);
  if (command == "note") return AddNote(args, path);
  if (command == "verify") return Verify(args, path);
  // Anything else is a usage mistake, including an option placed before a command (other than
  // --lab, --help and -h, which Run catches first).
  throw UsageError{"unknown command \"" + command + "\""};
}

}  // namespace

// Collects what the command streams into one string and puts it ahead of Output::out, in the order
// a terminal would have shown the two parts.
Output Run(const std::vector<std::string>& args) {
  std::string streamed;
  Output o = Run(args, [&](std::string_view text) { streamed += text; });
  o.out = streamed + o.out;
  return o;
}

// The one place where what stops a command becomes its exit status and message. A message
// names paths and arguments from outside: escaped as the output is.
Output Run(const std::vector<std::string>& args, const Sink& out) {
  // An empty command line is answered without throwing: status 2, with the message and kUsage on
  // stderr.
  if (args.empty()) return {2, {}, kProgram + std::string("no command given\n") + kUsage};
  const std::string& command = args[0];
  // Help is recognised only as the first argument; after a command it reaches that command's own
  // parsing.
  if (command == "--help" || command == "-h") return {0, kHelp, {}};
  // The catches map each kind of stop to its status: a usage mistake to 2 with kUsage after it,
  // and a Failure, a history error or a lab error to 1 with the message alone. Every message goes
  // through TerminalText, since it can quote arguments and paths. Any other exception is not
  // caught here and leaves Run.
  try {
    return Command(command, {args.begin() + 1, args.end()}, out);
  } catch (const UsageError& e) {
    return {2, {}, kProgram + tools::TerminalText(e.problem) + "\n" + kUsage};
  } catch (const Failure& e) {
    return {1, {}, kProgram + tools::TerminalText(e.message) + "\n"};
  } catch (const history::HistoryError& e) {
    return {1, {}, kProgram + tools::TerminalText(e.what()) + "\n"};
  } catch (const lab::LabError& e) {
    return {1, {}, kProgram + tools::TerminalText(e.what()) + "\n"};
  }
}

}  // namespace history_cli
