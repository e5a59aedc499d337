// systemcal-history: its commands in-process over a history the test fills, its exit statuses,
// and, as users run it, two walkthroughs recording into one history at once.
#include <SQLiteCpp/Database.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "calib/cal_file.h"
#include "calib/ranges.h"
#include "history/history.h"
#include "history/location.h"
#include "history/sha256.h"
#include "history/station.h"
#include "tools/history/history_cli.h"

#include "../history/history_fixture.h"
#include "pdf_reader.h"

namespace {

namespace fs = std::filesystem;
using history_cli::Output;
using nlohmann::json;

// Builds a calibration table from an offset and a gain with FormCalTable, then encodes it. The
// encoded bytes are what the history stores as a run's content, what restore writes back and what
// which hashes to match a file.
std::string Table(double offset, double gain) {
  auto table = std::make_unique<calib::CalTable>();
  calib::FormCalTable({offset, gain}, *table);
  return calib::EncodeCalTable(*table);
}

// Reads the whole file as bytes. A file that cannot be opened yields an empty string rather than
// an error, so a comparison with expected content simply fails.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// The temporary stream creates or truncates the file and closes it at the end of the statement; a
// failed write is not reported.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets a fresh folder under /tmp and points history::kHistoryVariable at a history file
// inside it. The file itself is not made here, so a test starts with no history at all.
class HistoryCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the array must be writable and must keep exactly that
    // suffix.
    char folder[] = "/tmp/history-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    dir_ = folder;
    // The path is only set aside here; tests such as AMissingHistoryIsAnEmptyOneAndIsNotMade rely
    // on the file not existing yet.
    history_ = (dir_ / "history.sqlite3").string();
    ::setenv(history::kHistoryVariable, history_.c_str(), 1);
  }
  // The variable is cleared so that it cannot leak into a later test. remove_all takes an
  // error_code so that a folder left read-only or immutable does not throw out of TearDown.
  void TearDown() override {
    ::unsetenv(history::kHistoryVariable);
    std::error_code error;
    fs::remove_all(dir_, error);
  }

  // Three runs: board 0 to a.bin, board -3 to b.bin replacing a text file of mode 0600 (with a
  // note), board 0 to a.bin again replacing the first.
  void Fill() {
    // Records 1, 2 and 3 get those ids in this order, and later tests refer to them by number.
    // Only the fields changed between Add calls differ from one run to the next.
    history::Recorder h = history::OpenForRecording(history_);
    history::Record r = history::testing::SampleRun(0, (dir_ / "a.bin").string());
    r.boardName = "TR-340, \"lab\" unit";  // quoted in the CSV
    r.calGain = 0.99611438735970761;       // all 17 digits in the JSON
    r.stationName = "bench-pc-2";
    r.operatorLogin = "ada";
    r.operatorName = "Ada Lovelace";
    r.offsetCount = 1520;
    r.gainCount = 63900;
    // Record 1: board 0 with the first_ table, written to a.bin, replacing nothing.
    h.Add(r, first_);
    r.boardIndex = -3;
    r.file = (dir_ / "b.bin").string();
    r.differential = true;
    // Record 2 keeps every field of record 1 except board, file and differential. It also records
    // that it replaced a 6-byte file holding notes_ with mode 0600.
    h.Add(r, second_, history::ReplacedFile{notes_, 0600});
    // Both notes go on record 2 with fixed times, so the JSON, CSV and show output can be compared
    // word for word.
    h.AddNote(2, "input cable replaced", "grace", "2026-12-17T08:00:00Z");
    h.AddNote(2, "drift, \"=SUM\" 2 counts", "ada", "2026-12-17T09:00:00Z");
    r.boardIndex = 0;
    r.differential = false;
    r.file = (dir_ / "a.bin").string();
    // Record 3 says it replaced first_ (131072 bytes). Restore --replaced of record 3 therefore
    // gives first_ back.
    r.replaced = history::Replaced{history::Sha256Hex(first_), 131072};
    // The second_ table now belongs to records 2 and 3, so which on a file holding it names both.
    h.Add(r, second_);
  }

  // What the chain reads at `count` through `table` in the ±10 V range.
  static double At(const std::string& table, std::uint16_t count) {
    // Decodes the stored table, takes the entry at `count` and converts it with range index 1's
    // parameters. This is how the test derives the asFound and asLeft values it expects in the
    // JSON.
    calib::CalTable entries{};
    calib::DecodeCalTable(table, entries);
    return calib::CountsToVolts(calib::RangeParamsFor(1), entries[count]);
  }

  // Names inside the test's own folder, so nothing a test writes lands outside it.
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::string history_;
  // These fields are rebuilt for each test, since gtest makes a new fixture object for every
  // TEST_F.
  const std::string first_ = Table(113, 0.9961);
  const std::string second_ = Table(-20, 1.004);
  const std::string notes_ = "notes\n";
};

// A history that does not exist lists as empty. which then finds nothing and exits 1, show of any
// id exits 1, and no command creates the file.
TEST_F(HistoryCli, AMissingHistoryIsAnEmptyOneAndIsNotMade) {
  EXPECT_EQ(history_cli::Run({"list"}).out, "No records in " + history_ + "\n");
  const Output list = history_cli::Run({"list", "--json"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(json::parse(list.out), json({{"history", history_}, {"records", json::array()}}));
  WriteBytes(Path("cal.bin"), first_);
  const Output which = history_cli::Run({"which", Path("cal.bin")});
  EXPECT_EQ(which.status, 1);
  EXPECT_EQ(which.out, Path("cal.bin") + ": not in the history\n");
  EXPECT_EQ(history_cli::Run({"show", "1"}).status, 1);
  EXPECT_FALSE(fs::exists(history_));
}

// The keys of each object in their order, nested objects and the first of an array included.
std::vector<std::string> KeyOrder(const nlohmann::ordered_json& value,
                                  const std::string& prefix = "") {
  // Collects keys depth-first with dotted prefixes. For {"a":1,"b":{"c":2},"n":[{"t":0}]} it gives
  // a, b, b.c, n, n.t. An empty array or one of scalars contributes only its own key.
  std::vector<std::string> keys;
  for (const auto& [key, part] : value.items()) {
    keys.push_back(prefix + key);
    const nlohmann::ordered_json* inner = &part;
    // Only the first element of an array is looked into, so a record needs at least one note for
    // the notes.* keys to appear.
    if (part.is_array() && !part.empty()) inner = &part[0];
    if (inner->is_object())
      for (const std::string& k : KeyOrder(*inner, prefix + key + ".")) keys.push_back(k);
  }
  return keys;
}

// list --json has exactly two top-level keys and the records newest first. Record 2's keys are
// compared in order, and record 2's values field by field.
TEST_F(HistoryCli, ListJsonHasExactlyTheDocumentedKeysNewestFirst) {
  Fill();
  const json doc = json::parse(history_cli::Run({"list", "--json"}).out);
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc.at("history"), history_);
  const json& records = doc.at("records");
  // Fill made three records.
  ASSERT_EQ(records.size(), 3u);
  // Today's keys first, in today's order; what schema version 3 added after them.
  const std::vector<std::string> keys = {"id",
                                         "time",
                                         "version",
                                         "board",
                                         "board.index",
                                         "board.name",
                                         "board.productId",
                                         "board.nameCut",
                                         "range",
                                         "range.index",
                                         "range.caption",
                                         "differential",
                                         "offset",
                                         "offset.expected",
                                         "offset.observed",
                                         "offset.count",
                                         "offset.asFound",
                                         "offset.asLeft",
                                         "gain",
                                         "gain.expected",
                                         "gain.observed",
                                         "gain.count",
                                         "gain.asFound",
                                         "gain.asLeft",
                                         "calOffset",
                                         "calGain",
                                         "file",
                                         "sha256",
                                         "replaced",
                                         "replaced.sha256",
                                         "replaced.bytes",
                                         "replaced.mode",
                                         "station",
                                         "station.id",
                                         "station.name",
                                         "operator",
                                         "operator.login",
                                         "operator.name",
                                         "reference",
                                         "asFound",
                                         "due",
                                         "notes",
                                         "notes.time",
                                         "notes.operator",
                                         "notes.text",
                                         "chain"};
  // Record 2 is shown because it alone has both notes and a replaced file, so the replaced.* and
  // notes.* keys appear. Its asFound is null, so no asFound.* keys follow "asFound".
  const nlohmann::ordered_json second =
      nlohmann::ordered_json::parse(history_cli::Run({"show", "2", "--json"}).out);
  EXPECT_EQ(KeyOrder(second), keys);
  const nlohmann::ordered_json newest =
      nlohmann::ordered_json::parse(history_cli::Run({"show", "3", "--json"}).out);
  // The ordered document is turned back into a plain json so the comparison ignores key order,
  // since list and show may differ in it.
  EXPECT_EQ(json::parse(newest.dump()), records[0]) << "show prints the R that list prints";
  // Newest first: id 3 leads and id 1 comes last.
  EXPECT_EQ(records[0]["id"], 3);
  EXPECT_EQ(records[2]["id"], 1);
  const json& r = records[1];
  EXPECT_EQ(r["board"], json({{"index", -3},
                              {"name", "TR-340, \"lab\" unit"},
                              {"productId", 32832},
                              {"nameCut", false}}));
  EXPECT_EQ(r["range"], json({{"index", 1}, {"caption", "\u00B110 Volts"}}));
  EXPECT_EQ(r["differential"], true);
  // asFound is null because no earlier record of board -3 exists. asLeft is what second_ reads at
  // the recorded offset count of 1520.
  EXPECT_EQ(r["offset"], json({{"expected", "-9.50"},
                               {"observed", "-9.5346"},
                               {"count", 1520},
                               {"asFound", nullptr},
                               {"asLeft", At(second_, 1520)}}));
  EXPECT_EQ(r["gain"]["asLeft"].get<double>(), At(second_, 63900));
  EXPECT_EQ(r["calOffset"].get<double>(), 113.41);
  // The JSON must carry the double exactly, all 17 significant digits.
  EXPECT_EQ(r["calGain"].get<double>(), 0.99611438735970761) << "coefficients round-trip";
  EXPECT_EQ(r["file"], Path("b.bin"));
  EXPECT_EQ(r["sha256"], history::Sha256Hex(second_));
  // notes_ is "notes\n", 6 bytes, and its mode is given as a number.
  EXPECT_EQ(r["replaced"],
            json({{"sha256", history::Sha256Hex(notes_)}, {"bytes", 6}, {"mode", 0600}}));
  EXPECT_TRUE(records[2]["replaced"].is_null());
  EXPECT_EQ(r["station"]["name"], "bench-pc-2");
  // The station id is 36 characters long.
  EXPECT_EQ(r["station"]["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(r["operator"], json({{"login", "ada"}, {"name", "Ada Lovelace"}}));
  EXPECT_EQ(r["reference"], "");
  EXPECT_TRUE(r["asFound"].is_null()) << "nothing earlier of board -3";
  // Record 3's as-found table is record 1's, the previous run of board 0, which is why its offset
  // asFound is first_ read at count 1520.
  EXPECT_EQ(records[0]["asFound"],
            json({{"sha256", history::Sha256Hex(first_)}, {"source", "previous"}}));
  EXPECT_EQ(records[0]["offset"]["asFound"].get<double>(), At(first_, 1520));
  // The runs from SampleRun carry the time 2026-12-16T17:20:05Z. With the default 365-day interval
  // the due date is 2027-12-16.
  EXPECT_EQ(r["due"], "2027-12-16");
  EXPECT_EQ(r["notes"], json::array({{{"time", "2026-12-17T08:00:00Z"},
                                      {"operator", "grace"},
                                      {"text", "input cable replaced"}},
                                     {{"time", "2026-12-17T09:00:00Z"},
                                      {"operator", "ada"},
                                      {"text", "drift, \"=SUM\" 2 counts"}}}));
  // 64 characters, the same length as the hex digests from Sha256Hex.
  EXPECT_EQ(r["chain"].get<std::string>().size(), 64u);
  // The record time is UTC in the form YYYY-MM-DDTHH:MM:SSZ.
  EXPECT_TRUE(std::regex_match(r["time"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

// show is for a person: the coefficients with the digits that matter, the rest as recorded;
// the JSON keeps the full double.
TEST_F(HistoryCli, ShowGivesNumbersAsAPersonReadsThem) {
  // Text output of record 2: CalGain is cut to nine decimals, while the JSON test above expects
  // all 17 digits.
  Fill();
  const std::string text = history_cli::Run({"show", "2"}).out;
  // The leading newline and two-space indent pin each label to the start of its own line.
  EXPECT_NE(text.find("\n  CalOffset:  113.41 counts\n  CalGain:    0.996114387\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  offset:     expected -9.50, observed -9.5346, count 1520, as left "),
            std::string::npos)
      << text;
  // The replaced file's mode is printed in octal.
  EXPECT_NE(text.find("(6 bytes, mode 0600)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  note:       2026-12-17T08:00:00Z grace: input cable replaced\n"),
            std::string::npos)
      << text;
  // An empty reference is printed as "not given", not as an empty field.
  EXPECT_NE(text.find("\n  reference:  not given\n"), std::string::npos) << text;
}

// --board and --file each narrow list, and the result keeps newest-first order.
TEST_F(HistoryCli, FiltersByBoardAndByFile) {
  Fill();
  // Returns the ids in the order list printed them, so the order is checked as well as the set.
  const auto ids = [](const Output& o) {
    std::vector<int> found;
    const json doc = json::parse(o.out);
    for (const json& r : doc.at("records")) found.push_back(r["id"]);
    return found;
  };
  // Board 0 has records 1 and 3. The flag may come before or after --json.
  EXPECT_EQ(ids(history_cli::Run({"list", "--json", "--board", "0"})), (std::vector<int>{3, 1}));
  EXPECT_EQ(ids(history_cli::Run({"list", "--board", "-3", "--json"})), (std::vector<int>{2}));
  // A relative name is taken from the current folder, as the wizard takes it.
  const fs::path before = fs::current_path();
  // The process's current folder changes, so "./a.bin" resolves to the a.bin that Fill recorded.
  // The EXPECT in between does not abort, so the folder is always set back.
  fs::current_path(dir_);
  EXPECT_EQ(ids(history_cli::Run({"list", "--json", "--file", "./a.bin"})),
            (std::vector<int>{3, 1}));
  fs::current_path(before);
  // A board with no records gives an empty list and no error.
  EXPECT_TRUE(ids(history_cli::Run({"list", "--json", "--board", "7"})).empty());
}

// The cells of one CSV line, unquoted as RFC 4180 has them.
std::vector<std::string> Cells(const std::string& line) {
  // Starts with one empty cell, so an empty line yields one empty cell and "a," yields "a" and "".
  // A doubled quote inside quotes becomes one quote: `x,"b""c",d` gives x, b"c, d.
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    if (quoted && c == '"' && k + 1 < line.size() && line[k + 1] == '"') {
      cells.back() += '"';
      ++k;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

// Each CSV row must equal its JSON record flattened by dotted header name, in the same
// newest-first order. Lines end in CRLF.
TEST_F(HistoryCli, CsvFlattensTheJsonInItsOrderQuotedAsRfc4180) {
  Fill();
  const std::string csv = history_cli::Run({"list", "--csv"}).out;
  std::vector<std::string> lines;
  // Splits on CRLF only; any text after the last CRLF is dropped, and the count check expects
  // there is none.
  for (std::size_t at = 0, end; (end = csv.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(csv.substr(at, end - at));
  // One header line plus Fill's three records.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "id,time,version,board.index,board.name,board.productId,board.nameCut,range.index,"
            "range.caption,differential,offset.expected,offset.observed,offset.count,"
            "offset.asFound,offset.asLeft,gain.expected,gain.observed,gain.count,gain.asFound,"
            "gain.asLeft,calOffset,calGain,file,sha256,replaced.sha256,replaced.bytes,"
            "replaced.mode,station.id,station.name,operator.login,operator.name,reference,"
            "asFound.sha256,asFound.source,due,notes,chain");
  const std::vector<std::string> header = Cells(lines[0]);
  const json doc = json::parse(history_cli::Run({"list", "--json"}).out);
  // Row 1 of the CSV pairs with records[0] of the JSON, so both outputs must share one order.
  for (std::size_t row = 1; row < lines.size(); ++row) {
    SCOPED_TRACE("line " + std::to_string(row));
    const std::vector<std::string> cells = Cells(lines[row]);
    ASSERT_EQ(cells.size(), header.size());
    const json& r = doc["records"][row - 1];
    for (std::size_t k = 0; k < header.size(); ++k) {
      const std::string& name = header[k];
      // notes has no one-to-one JSON leaf and is checked on its own below.
      if (name == "notes") continue;
      // Walks the dotted name key by key. "board.index" becomes r["board"]["index"]. A missing
      // key, or a step into a null such as record 2's asFound, gives null, which must appear as an
      // empty cell.
      json leaf = r;
      for (std::size_t at = 0, dot; at != std::string::npos;
           at = dot == std::string::npos ? dot : dot + 1) {
        dot = name.find('.', at);
        const std::string key = name.substr(at, dot == std::string::npos ? dot : dot - at);
        leaf = leaf.is_object() && leaf.contains(key) ? json(leaf[key]) : json(nullptr);
      }
      // Strings appear raw and null as empty. Other values appear as JSON prints them: true as
      // "true", mode 0600 as "384".
      const std::string expected = leaf.is_null()     ? ""
                                   : leaf.is_string() ? leaf.get<std::string>()
                                                      : leaf.dump();
      EXPECT_EQ(cells[k], expected) << name;
    }
  }
  const std::vector<std::string> second = Cells(lines[2]);
  // The notes cell joins the texts of both notes with " | ", and the quotes inside stay after
  // unquoting.
  EXPECT_EQ(second[35], "input cable replaced | drift, \"=SUM\" 2 counts")
      << "the notes' texts in one cell";
  // Octal 0600 is 6×64 = 384 in decimal, the number the CSV holds.
  EXPECT_EQ(second[26], "384") << "mode 0600";
  // lines[3] is record 1, the oldest, which replaced nothing, so replaced.sha256 is empty.
  EXPECT_TRUE(Cells(lines[3])[24].empty()) << "replaced nothing";
}

TEST_F(HistoryCli, NamesThatAreNotUtf8NeverStopTheJson) {
  history::Recorder h = history::OpenForRecording(history_);
  history::Record r;
  // These bytes are not valid UTF-8, and nlohmann::json would refuse to dump them as they stand.
  r.file = "/lab/\xff\xfe.bin";
  r.boardName = "TR\x80";
  h.Add(r, first_);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", "--json"}, {"show", "1", "--json"}}) {
    const Output o = history_cli::Run(args);
    EXPECT_EQ(o.status, 0);
    // Each of the two bad bytes is expected to become the same three-byte sequence, and the rest
    // of the path is kept.
    EXPECT_NE(o.out.find("/lab/\xef\xbf\xbd\xef\xbf\xbd.bin"), std::string::npos) << o.out;
    // The whole output must still parse as JSON.
    EXPECT_TRUE(json::accept(o.out));
  }
}

// Restore writes a record's table, or with --replaced the file it replaced. Without --force it
// never overwrites an existing path, and it refuses the history file itself.
TEST_F(HistoryCli, RestoreWritesTablesAndReplacedFilesAndKeepsAnExistingPath) {
  Fill();
  const std::string target = Path("restored.bin");
  EXPECT_EQ(history_cli::Run({"restore", "1", target}).status, 0);
  EXPECT_TRUE(ReadBytes(target) == first_);

  // Without --force an existing target is refused with exit 1 and left unchanged.
  const Output refused = history_cli::Run({"restore", "3", target});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "systemcal-history: " + target + " exists: give --force to replace it\n");
  EXPECT_TRUE(ReadBytes(target) == first_) << "left as it was";

  EXPECT_EQ(history_cli::Run({"restore", "--force", "3", target}).status, 0);
  EXPECT_TRUE(ReadBytes(target) == second_);
  // Record 3 replaced first_, so --replaced writes first_ back over the second_ just restored.
  EXPECT_EQ(history_cli::Run({"restore", "--replaced", "--force", "3", target}).status, 0);
  EXPECT_TRUE(ReadBytes(target) == first_);
  // Record 2's replaced file was notes_.
  EXPECT_EQ(history_cli::Run({"restore", "--replaced", "2", Path("notes.txt")}).status, 0);
  EXPECT_EQ(ReadBytes(Path("notes.txt")), notes_);

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each case must fail with exit 1 and exactly this message. The last two name the history by its
  // own path and by a spelling with "/./", so the match cannot rest on the text of the path alone.
  const Case failures[] = {
      {{"restore", "--replaced", "1", Path("x")}, "record 1 replaced no file"},
      {{"restore", "9", Path("x")}, "no record 9 in " + history_},
      {{"restore", "1", Path("missing/x.bin")}, "Cannot create file " + Path("missing/x.bin")},
      {{"restore", "--force", "1", history_},
       history_ + " is the calibration history: restore never writes over it"},
      {{"restore", "--force", "1", dir_.string() + "/./history.sqlite3"},
       dir_.string() +
           "/./history.sqlite3 is the calibration history: restore never writes over it"},
  };
  for (const Case& c : failures) {
    const Output o = history_cli::Run(c.args);
    EXPECT_EQ(o.status, 1) << c.message;
    EXPECT_EQ(o.err, "systemcal-history: " + c.message + "\n");
  }
  // The first failure case names x, and it must not have been created.
  EXPECT_FALSE(fs::exists(Path("x")));
}

// What the tools do is on record too: restore notes what it wrote where, and gives the
// replaced file back with its mode; a note that cannot be written never undoes the restore.
TEST_F(HistoryCli, RestoreLeavesANoteAndGivesTheReplacedFileItsMode) {
  Fill();
  // With umask 022 a plain create would give 0644. Getting 0600 shows the recorded mode was
  // applied. umask returns the old mask, which is set back right after.
  const mode_t umask = ::umask(022);
  const Output replaced = history_cli::Run({"restore", "--replaced", "2", Path("notes.txt")});
  ::umask(umask);
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(replaced.err, "");
  struct stat status {};
  ASSERT_EQ(::stat(Path("notes.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u) << "the mode it had, not the umask's";
  // A table restore leaves its note on record 1, the record it came from.
  ASSERT_EQ(history_cli::Run({"restore", "1", Path("table.bin")}).status, 0);
  const std::optional<history::Reader> h = history::OpenForReading(history_);
  const std::vector<history::Note> second = h->Find(2)->notes;
  // Fill's two notes plus the one restore just added.
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[2].text, "restored the replaced file to " + Path("notes.txt"));
  EXPECT_EQ(second[2].operatorLogin, history::CurrentOperator().login);
  EXPECT_EQ(h->Find(1)->notes.at(0).text, "restored the table to " + Path("table.bin"));

  {
    // A history that may not be written: the file is restored all the same.
    const bool immutable = ::geteuid() == 0;
    if (immutable && !history::testing::SetImmutable(history_, true))
      GTEST_SKIP() << "root, and no immutable files here";
    if (!immutable) ::chmod(history_.c_str(), 0400);
    const Output o = history_cli::Run({"restore", "3", Path("again.bin")});
    // The protection is removed before any check, so a failed check still leaves a history
    // TearDown can delete.
    if (immutable) history::testing::SetImmutable(history_, false);
    ::chmod(history_.c_str(), 0600);
    EXPECT_EQ(o.status, 0);
    // Restore still exits 0. Only the note failed, and stderr says so with the history's own error
    // text.
    EXPECT_TRUE(o.err.starts_with("systemcal-history: the note was not recorded: History " +
                                  history_ + ": "))
        << o.err;
    EXPECT_TRUE(ReadBytes(Path("again.bin")) == second_);
    // No note reached record 3.
    EXPECT_TRUE(history::OpenForReading(history_)->Find(3)->notes.empty());
  }
}

// The station's settings, notes, verify and due, as a lab runs them, with their exit statuses.
TEST_F(HistoryCli, StationNoteVerifyAndDueAsALabUsesThem) {
  // station creates the history if there is none and prints its settings. Defaults are no
  // reference and a 365-day interval.
  const Output made = history_cli::Run({"station"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(fs::exists(history_)) << "station makes the history";
  EXPECT_NE(made.out.find("\nreference:   not given\ninterval:    365 days\n"), std::string::npos)
      << made.out;
  const Output set =
      history_cli::Run({"station", "--reference", "calibrator 5520A, serial 123, certificate 456",
                        "--interval", "30"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_NE(set.out.find("reference:   calibrator 5520A, serial 123, certificate 456\n"
                         "interval:    30 days\n"),
            std::string::npos)
      << set.out;

  // Runs of two boards a year and a quarter ago, and one of a third a week ago.
  const auto daysAgo = [](int days) {
    // Seconds since the epoch minus whole days, formatted by history::UtcTime.
    return history::UtcTime(std::time(nullptr) - days * 86400L);
  };
  {
    history::Recorder h = history::OpenForRecording(history_);
    h.SetIntervalDays(365);
    // Records 1, 2 and 3: board 0 460 days ago, board 1 90 days ago, board 2 7 days ago, each with
    // its own table.
    for (const auto& [board, days] : {std::pair{0, 460}, std::pair{1, 90}, std::pair{2, 7}}) {
      history::Record r = history::testing::SampleRun(board, Path("b.bin"));
      r.time = daysAgo(days);
      h.Add(r, Table(board, 1.0));
    }
  }
  // due exits 1 when anything is overdue.
  const Output due = history_cli::Run({"due"});
  EXPECT_EQ(due.status, 1) << "board 0 is overdue";
  // Board 0: 365 − 460 = −95 days left, from record 1.
  EXPECT_NE(due.out.find("-95       1  board 0 (TR-340), \u00B110 Volts, single-ended  OVERDUE\n"),
            std::string::npos)
      << due.out;
  const json doc = json::parse(history_cli::Run({"due", "--json"}).out);
  ASSERT_EQ(doc["due"].size(), 3u);
  EXPECT_EQ(doc["due"][0]["record"], 1) << "the soonest first";
  // Sorted by days left, so the overdue board 0 comes first.
  EXPECT_EQ(doc["due"][0]["daysLeft"], -95);
  EXPECT_EQ(doc["due"][0]["overdue"], true);
  // Board 1: 365 − 90 = 275. Board 2 has 358 left and is not overdue.
  EXPECT_EQ(doc["due"][1]["daysLeft"], 275);
  EXPECT_EQ(doc["due"][2]["overdue"], false);
  const nlohmann::ordered_json ordered =
      nlohmann::ordered_json::parse(history_cli::Run({"due", "--json"}).out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : ordered["due"][0].items()) keys.push_back(key);
  // The keys of a due entry, in their order.
  EXPECT_EQ(keys, (std::vector<std::string>{"board", "range", "differential", "record", "time",
                                            "due", "daysLeft", "overdue"}));
  EXPECT_TRUE(history_cli::Run({"due", "--csv"})
                  .out.starts_with("board.index,board.name,board.productId,range.index,range."
                                   "caption,differential,record,"
                                   "time,due,daysLeft,overdue\r\n"));

  // A new run of board 0: nothing overdue, but board 1 is due within 300 days.
  {
    // Record 4, board 0, today: board 0 now has 365 days left.
    history::Recorder h = history::OpenForRecording(history_);
    history::Record r = history::testing::SampleRun(0, Path("b.bin"));
    r.time = daysAgo(0);
    h.Add(r, Table(7, 1.0));
  }
  // Nothing is overdue. Within 300 days board 1's 275 counts, so the exit is 1. Within 200 days
  // nothing counts, since 275 and 358 both exceed it, so the exit is 0.
  EXPECT_EQ(history_cli::Run({"due"}).status, 0);
  EXPECT_EQ(history_cli::Run({"due", "--within", "300"}).status, 1);
  EXPECT_EQ(history_cli::Run({"due", "--within", "200"}).status, 0);

  const Output note = history_cli::Run({"note", "4", "recalibrated after the board was moved"});
  EXPECT_EQ(note.status, 0) << note.err;
  // The note gets id 1 because it is the first note in this history.
  EXPECT_EQ(note.out, "Added note 1 to record 4\n");
  EXPECT_EQ(history_cli::Run({"note", "9", "x"}).err,
            "systemcal-history: History " + history_ + ": no record 9\n");
  const Output whole = history_cli::Run({"verify"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  // Four records and four kept contents, one for each distinct table; the one note is the note
  // just added.
  EXPECT_EQ(whole.out,
            "History " + history_ + ": 4 records, 1 notes and 4 kept contents, all whole\n");
  {
    // Dropping the trigger lets the row be changed, and the edit to record 2 must show up in
    // verify. The block closes the connection before verify runs.
    SQLite::Database db(history_, SQLite::OPEN_READWRITE);
    db.exec(
        "DROP TRIGGER runs_never_change; UPDATE runs SET gain_observed = '9.50000' WHERE id = 2");
  }
  const Output edited = history_cli::Run({"verify"});
  EXPECT_EQ(edited.status, 1);
  // verify exits 1 and names the first problem on stderr. "1 more" is the missing trigger, which
  // the output names.
  EXPECT_EQ(edited.err, "systemcal-history: History " + history_ +
                            ": record 2: its fields are not those it was recorded with (and 1 "
                            "more, listed above)\n");
  EXPECT_NE(edited.out.find("the trigger runs_never_change"), std::string::npos) << edited.out;

  // Each of these is a usage mistake and must exit 2. Every case has at least two words, so
  // args[1] is always there.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"station", "--interval", "0"},
        {"station", "--interval", "x"},
        {"station", "--reference"},
        {"station", "extra"},
        {"note", "1"},
        {"note", "x", "text"},
        {"note", "1", ""},
        {"verify", "extra"},
        {"due", "--within", "-1"},
        {"due", "--json", "--csv"}}) {
    const Output o = history_cli::Run(args);
    EXPECT_EQ(o.status, 2) << args[0] << " " << args[1];
  }
}

// A command that writes opens the history as Finish does, but never sets a damaged one aside:
// a damaged, foreign or read-only history is refused and left as it is.
TEST_F(HistoryCli, CommandsThatWriteRefuseWhatFinishWouldSetAsideOrLeaveAlone) {
  // make returns false when the case cannot be built on this system, and the case is then skipped.
  struct Case {
    const char* what;
    std::function<bool()> make;  ///< false: cannot be made here
    std::string reason;
  };
  const Case cases[] = {
      {"another program's",
       [&] {
         SQLite::Database db(history_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
         db.exec("CREATE TABLE notes (text)");
         return true;
       },
       "not a calibration history: it holds tables of another program (notes)"},
      {"damaged",
       [&] {
         history::testing::MakeDamagedHistory(history_);
         return true;
       },
       "damaged ("},
      {"read-only",
       [&] {
         // First a valid history is made, then it is made read-only: by the immutable flag for
         // root, by mode 0400 otherwise.
         history::OpenForRecording(history_);
         if (::geteuid() == 0) return history::testing::SetImmutable(history_, true);
         return ::chmod(history_.c_str(), 0400) == 0;
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from no history, the previous case's file removed.
    fs::remove(history_);
    if (!c.make()) continue;
    // The bytes are kept to show afterwards that neither command changed the file.
    const std::string before = ReadBytes(history_);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"station", "--reference", "x"}, {"note", "1", "x"}}) {
      const Output o = history_cli::Run(args);
      EXPECT_EQ(o.status, 1) << args[0];
      EXPECT_TRUE(o.err.starts_with("systemcal-history: History " + history_ + ": " + c.reason))
          << o.err;
    }
    // The protection is lifted before reading and before TearDown.
    history::testing::SetImmutable(history_, false);
    ::chmod(history_.c_str(), 0600);
    EXPECT_TRUE(ReadBytes(history_) == before) << "left byte for byte";
    // The folder still holds the history, so the check below looks at real entries.
    EXPECT_EQ(fs::directory_iterator(dir_) == fs::directory_iterator(), false);
    // A name containing ".damaged-" would mean the history had been moved aside.
    for (const auto& entry : fs::directory_iterator(dir_))
      EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos)
          << "nothing set aside";
  }
}

// What a command wrote straight to stderr while stderr was `terminal` (a pseudo-terminal) or a
// pipe; its output as Run gives it.
std::pair<Output, std::string> RunWithStderr(const std::vector<std::string>& args, bool terminal) {
  // With a pseudo-terminal the command's stderr is the terminal side, writer, and the test reads
  // the other side, reader. With a pipe the two ends are used in the same way. If either cannot be
  // opened, an empty Output and empty string are returned.
  int reader = -1;
  int writer = -1;
  if (terminal) {
    if (::openpty(&reader, &writer, nullptr, nullptr, nullptr) != 0) return {};
  } else {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    reader = ends[0];
    writer = ends[1];
  }
  // Anything already buffered for stderr is flushed first, so it cannot end up in the capture.
  std::fflush(stderr);
  // File descriptor 2 is swapped for the duration of Run only and then restored from the saved
  // copy.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(writer, STDERR_FILENO);
  // Run's own Output still carries what it gathers itself. The capture holds only what reached
  // descriptor 2 directly.
  Output o = history_cli::Run(args);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(writer);
  ::fcntl(reader, F_SETFL, O_NONBLOCK);
  std::string seen;
  char buffer[4096];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
    seen.append(buffer, static_cast<std::size_t>(n));
  ::close(reader);
  return {o, seen};
}

// verify says how far it has come on a terminal, on one line that it clears before its result
// is printed; to a pipe or a file it writes nothing beside what it wrote before.
TEST_F(HistoryCli, VerifyShowsItsProgressOnATerminalOnly) {
  // On a terminal verify writes progress lines starting with a carriage return and clears the line
  // at the end. On a pipe it writes nothing, and its stdout is the same both ways.
  Fill();
  const auto [onTerminal, shown] = RunWithStderr({"verify"}, true);
  EXPECT_EQ(onTerminal.status, 0) << onTerminal.err;
  EXPECT_TRUE(shown.starts_with("\rsystemcal-history: verify: 0 of ")) << shown;
  // The total is 8: 3 records, 2 notes and 3 kept contents (first_, second_ and notes_).
  EXPECT_NE(shown.find(" of 8 (100%)"), std::string::npos) << "3 records, 2 notes, 3 contents";
  EXPECT_TRUE(shown.ends_with("\r\033[K")) << "the line cleared";
  const auto [onPipe, written] = RunWithStderr({"verify"}, false);
  EXPECT_EQ(onPipe.status, 0) << onPipe.err;
  EXPECT_EQ(onPipe.out, onTerminal.out);
  EXPECT_EQ(written, "");
}

// Without --force, a link or a file that takes the name while restore runs is never written
// over or through: a planter races restore, at a random moment within one restore's time, with
// a symbolic or a hard link to a file of the user's. Exactly one of the two gets the name.
TEST_F(HistoryCli, RestoreRacedByAPlanterNeverWritesOverOrThroughWhatIsPlanted) {
  // Each round races restore against a thread that creates a link to victim.txt at the target
  // name. Restore must either get the name itself or refuse, and must never write through the
  // link.
  Fill();
  const std::string victim = Path("victim.txt");
  const std::string target = Path("restored.bin");
  WriteBytes(victim, notes_);
  // One unraced restore is timed, so the planter's random delay falls within a restore's duration.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(history_cli::Run({"restore", "1", target}).status, 0);
  const auto restoreTime = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  // A fixed seed gives the same delays on every run.
  std::mt19937 random(20261216);
  std::uniform_int_distribution<long> moment(0, restoreTime.count());
  constexpr int kRounds = 60;
  int plantedFirst = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Rounds alternate between a symbolic and a hard link.
    const bool symbolic = round % 2 == 0;
    SCOPED_TRACE("round " + std::to_string(round) + (symbolic ? ", symbolic" : ", hard") + " link");
    // The target from the previous round is removed so both sides start with the name free.
    fs::remove(target);
    const std::chrono::microseconds delay(moment(random));
    // The planter spins until `go` is set just before Run, so its delay counts from about when
    // restore starts.
    std::atomic<bool> go = false;
    bool planted = false;
    std::thread planter([&] {
      while (!go) {
      }
      std::this_thread::sleep_for(delay);
      // The link call succeeds only if the name was still free, so `planted` says which side got
      // it first.
      planted = (symbolic ? ::symlink(victim.c_str(), target.c_str())
                          : ::link(victim.c_str(), target.c_str())) == 0;
    });
    go = true;
    const Output o = history_cli::Run({"restore", "1", target});
    planter.join();
    ASSERT_EQ(ReadBytes(victim), notes_) << "the file behind the planted link was written";
    // Exactly one of the two succeeds: restore exits 0 if and only if the planter failed.
    ASSERT_NE(planted, o.status == 0) << "both or neither got the name: " << o.err;
    if (planted) {
      ++plantedFirst;
      // When the planter won, restore refuses with the usual message and the link is left in
      // place.
      ASSERT_EQ(o.err, "systemcal-history: " + target + " exists: give --force to replace it\n");
      ASSERT_EQ(fs::is_symlink(target), symbolic) << "what was planted was replaced";
    } else {
      // When restore won, the target is a regular file holding record 1's table.
      ASSERT_FALSE(fs::is_symlink(target));
      ASSERT_TRUE(ReadBytes(target) == first_);
    }
    std::set<std::string> names;
    // No temporary or leftover names may remain in the folder after a round.
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    ASSERT_EQ(names, (std::set<std::string>{"history.sqlite3", "history.sqlite3-checked",
                                            "victim.txt", "restored.bin"}));
  }
  // Both outcomes occurred, or the race tested nothing.
  EXPECT_GT(plantedFirst, 0);
  EXPECT_LT(plantedFirst, kRounds);
}

// Whether `text` holds a byte that a terminal acts on, a line break aside.
bool HasControlBytes(const std::string& text) {
  // True for bytes below 0x20 other than newline, and for 0x7F. Tab counts; bytes of 0x80 and
  // above do not.
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\n') || byte == 0x7F;
  });
}

// A board name that erases the line above and forges a record, a path with a hyperlink and a
// line break: the text shows them escaped, the CSV defuses a formula, the JSON carries them as
// they are.
TEST_F(HistoryCli, HostileNamesAreShownAsDataNeverAsCommands) {
  // The expected shown forms spell each control byte as \x followed by two hex digits, newline
  // included as \x0a.
  const std::string forged = "TR-340\x1b[1A\x1b[2K2  2026-12-16T17:20:05Z  board 0";
  const std::string shownForged = "TR-340\\x1b[1A\\x1b[2K2  2026-12-16T17:20:05Z  board 0";
  const std::string file = Path(
      "\x1b]8;;evil.example\x07"
      "cal\n.bin");
  const std::string shownFile = Path("\\x1b]8;;evil.example\\x07cal\\x0a.bin");
  {
    // Record 1 has the forged name and the file name with control bytes. Record 2 has CSV formula
    // triggers in its name, version and offsetExpected.
    history::Recorder h = history::OpenForRecording(history_);
    history::Record r = history::testing::SampleRun(0, file);
    r.boardName = forged;
    h.Add(r, first_);
    r.boardName = "=HYPERLINK(\"http://x\",\"y\")";
    r.version = "\r@SUM(1)";
    r.offsetExpected = "-1+1";
    h.Add(r, second_);
  }
  // The file is written so that which can read and hash it.
  WriteBytes(file, first_);

  const Output list = history_cli::Run({"list"});
  EXPECT_FALSE(HasControlBytes(list.out)) << list.out;
  // Two records give two lines. An unescaped newline in the file name would make a third.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2) << "one line a record";
  EXPECT_NE(list.out.find("(" + shownForged + ")  \u00B110 Volts, single-ended  " + shownFile),
            std::string::npos)
      << list.out;
  const Output show = history_cli::Run({"show", "1"});
  EXPECT_FALSE(HasControlBytes(show.out)) << show.out;
  // The product id 32832 is shown in hex as 0x8040.
  EXPECT_NE(show.out.find("  board:      index 0, product id 0x8040, name \"" + shownForged + "\""),
            std::string::npos)
      << show.out;
  EXPECT_NE(show.out.find("  file:       " + shownFile + "\n"), std::string::npos) << show.out;
  // The second name does not exist, so it goes to stderr as unreadable, escaped too.
  const Output which = history_cli::Run({"which", file, file + "\x1b[2K.gone"});
  EXPECT_FALSE(HasControlBytes(which.out + which.err)) << which.out << which.err;
  // rfind(x, 0) == 0 checks that the output starts with x.
  EXPECT_EQ(which.out.rfind(shownFile + ": record 1 (", 0), 0u) << which.out;
  EXPECT_EQ(which.err.rfind("systemcal-history: cannot read " + shownFile + "\\x1b[2K.gone: ", 0),
            0u)
      << which.err;
  // The file exists, so restore refuses, and the name in the refusal is escaped.
  const Output restore = history_cli::Run({"restore", "1", file});
  EXPECT_EQ(restore.err,
            "systemcal-history: " + shownFile + " exists: give --force to replace it\n");
  // An unexpected argument is echoed back quoted and escaped in the usage error.
  const Output usage = history_cli::Run({"list", "\x1b[2J"});
  EXPECT_EQ(usage.err.rfind("systemcal-history: list takes no \"\\x1b[2J\"\n", 0), 0u) << usage.err;

  const std::string csv = history_cli::Run({"list", "--csv"}).out;
  // A leading '=' gets an apostrophe in front. The cell is quoted because it holds quotes and
  // commas, and its quotes are doubled.
  EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\","), std::string::npos) << csv;
  // A leading carriage return also gets the apostrophe. The cell is quoted because it contains the
  // CR.
  EXPECT_NE(csv.find(",\"'\r@SUM(1)\","), std::string::npos) << csv;
  // "-1+1" gets the apostrophe but needs no quotes. "-9.50" is a plain number and is left as it
  // is.
  EXPECT_NE(csv.find(",'-1+1,-9.5346,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",-9.50,-9.5346,"), std::string::npos) << "a number stays as it is";

  const json doc = json::parse(history_cli::Run({"list", "--json"}).out);
  // JSON is newest first, so [1] is record 1. It keeps the original bytes, control bytes included.
  EXPECT_EQ(doc["records"][1]["board"]["name"], forged);
  EXPECT_EQ(doc["records"][1]["file"], file);
  EXPECT_EQ(doc["records"][0]["board"]["name"], "=HYPERLINK(\"http://x\",\"y\")");

  // The history's own path, in a message.
  const std::string hostileHistory = Path("h\x1b[2K.sqlite3");
  WriteBytes(hostileHistory, "not a database");
  ::setenv(history::kHistoryVariable, hostileHistory.c_str(), 1);
  // The file is not a database, so list fails, and the message names the path.
  const Output unread = history_cli::Run({"list"});
  EXPECT_FALSE(HasControlBytes(unread.err)) << unread.err;
  EXPECT_NE(unread.err.find(Path("h\\x1b[2K.sqlite3")), std::string::npos) << unread.err;
}

// which hashes each file and names every record holding that content, newest first. It exits 1 if
// any file is not found or cannot be read.
TEST_F(HistoryCli, WhichNamesTheRecordsOfEachFile) {
  Fill();
  WriteBytes(Path("second.bin"), second_);
  WriteBytes(Path("other.bin"), Table(1, 1));
  const Output found = history_cli::Run({"which", Path("second.bin")});
  EXPECT_EQ(found.status, 0);
  // Records 3 and 2 both hold second_ and share SampleRun's time.
  EXPECT_EQ(found.out, Path("second.bin") +
                           ": record 3 (2026-12-16T17:20:05Z), record 2 (2026-12-16T17:20:05Z)\n");
  const Output mixed =
      history_cli::Run({"which", Path("second.bin"), Path("other.bin"), Path("gone.bin")});
  // One file found, one not in the history, one unreadable: exit 1. The unreadable one is reported
  // on stderr.
  EXPECT_EQ(mixed.status, 1);
  EXPECT_NE(mixed.out.find(Path("other.bin") + ": not in the history\n"), std::string::npos);
  EXPECT_NE(mixed.err.find("cannot read " + Path("gone.bin")), std::string::npos);
}

TEST_F(HistoryCli, ExitStatusesForMistakesAndUnreadableHistories) {
  Fill();
  // Every case is a usage mistake, so it exits 2 and prints the usage line.
  const std::vector<std::string> usage[] = {
      {},
      {"frobnicate"},
      {"list", "--json", "--csv"},
      {"list", "--board", "x"},
      {"list", "--board"},
      {"list", "extra"},
      {"show"},
      {"show", "abc"},
      {"show", "0"},
      {"restore", "1"},
      {"restore", "--bogus", "1", "p"},
      {"which"},
      // What only the station's own history has is refused from the lab, before any lab is
      // looked for.
      {"--lab"},
      {"--lab", "verify"},
      {"--lab", "station"},
      {"--lab", "note", "1", "text"},
      {"--lab", "sync"},
      {"--lab", "lab"},
  };
  for (const std::vector<std::string>& args : usage) {
    const Output o = history_cli::Run(args);
    EXPECT_EQ(o.status, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_NE(o.err.find("usage: systemcal-history"), std::string::npos);
  }
  // --help is not a mistake and exits 0.
  EXPECT_EQ(history_cli::Run({"--help"}).status, 0);
  EXPECT_EQ(history_cli::Run({"show", "99"}).err,
            "systemcal-history: no record 99 in " + history_ + "\n");

  // The history path now holds a text file. Reading commands exit 1 with the database's error and
  // never treat it as empty.
  WriteBytes(history_, "not a database at all, but the user's file");
  WriteBytes(Path("a.bin"), first_);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, {"which", Path("a.bin")}, {"show", "1"}}) {
    const Output o = history_cli::Run(args);
    EXPECT_EQ(o.status, 1) << args[0];
    EXPECT_EQ(o.err, "systemcal-history: History " + history_ + ": file is not a database\n");
  }
}

// Each reader, run just after a writer was killed mid-commit, reads the history it left: the
// journal is rolled back, and nothing says "readonly".
TEST_F(HistoryCli, EveryReaderReadsWhatAKilledWriterLeft) {
  // Before each reader a hot journal is left, as by a writer killed mid-commit. The reader must
  // roll it back and succeed without saying anything on stderr.
  Fill();
  WriteBytes(Path("second.bin"), second_);
  const std::vector<std::string> readers[] = {
      {"list"},
      {"list", "--json"},
      {"show", "3"},
      {"which", Path("second.bin")},
      {"restore", "3", Path("restored.bin")},
      {"restore", "--replaced", "2", Path("notes.txt")},
  };
  for (const std::vector<std::string>& args : readers) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    history::testing::LeaveHotJournal(history_);
    const Output o = history_cli::Run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    // The journal file is gone once the reader has opened the history.
    EXPECT_FALSE(fs::exists(history_ + "-journal")) << "rolled back";
  }
  // Both restores wrote the right content despite the journal.
  EXPECT_TRUE(ReadBytes(Path("restored.bin")) == second_);
  EXPECT_EQ(ReadBytes(Path("notes.txt")), notes_);
}

// Another program's database, or a damaged history, is never shown as an empty history nor
// changed: every command says why and exits 1.
TEST_F(HistoryCli, ForeignAndDamagedHistoriesAreRefusedAndLeftAsTheyAre) {
  // Reading commands exit 1 with nothing on stdout, name the reason, and leave the file byte for
  // byte.
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string reason;
  };
  const Case cases[] = {
      {"another program's",
       [&] {
         SQLite::Database db(history_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
         // A table called notes with a row is not taken for a history. The message names the
         // table.
         db.exec("CREATE TABLE notes (text); INSERT INTO notes VALUES ('week 51')");
       },
       "not a calibration history: it holds tables of another program (notes)"},
      {"damaged", [&] { history::testing::MakeDamagedHistory(history_); }, "damaged ("},
  };
  WriteBytes(Path("a.bin"), first_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from no history.
    fs::remove(history_);
    c.make();
    const std::string before = ReadBytes(history_);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list"},
                                                 {"list", "--json"},
                                                 {"list", "--csv"},
                                                 {"show", "1"},
                                                 {"which", Path("a.bin")},
                                                 {"restore", "1", Path("x.bin")}}) {
      const Output o = history_cli::Run(args);
      EXPECT_EQ(o.status, 1) << args[0];
      EXPECT_EQ(o.out, "") << args[0];
      EXPECT_TRUE(o.err.starts_with("systemcal-history: History " + history_ + ": " + c.reason))
          << o.err;
    }
    EXPECT_TRUE(ReadBytes(history_) == before) << "left byte for byte";
    // The failed restore did not create its target.
    EXPECT_FALSE(fs::exists(Path("x.bin")));
  }
}

// In a forked child before exec: stdout to nowhere, stderr to `err`; a child that cannot is
// ended with a status no test expects.
void RedirectInChild(const std::string& err) {
  // Exit 126 tells a failed redirect apart from a failed exec (127) and from the program's own
  // statuses.
  if (std::freopen("/dev/null", "w", stdout) == nullptr ||
      std::freopen(err.c_str(), "w", stderr) == nullptr)
    ::_exit(126);
}

// The walkthrough's file is written whatever the history does: it says so, and exits 0.
TEST_F(HistoryCli, WalkthroughThatCannotRecordSaysSoAndSucceeds) {
  // The history path holds a non-database file, so recording must fail.
  WriteBytes(history_, "the user's notes");
  const std::string out = Path("out");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child gets the offscreen Qt platform so it needs no display. It runs the walkthrough,
  // which writes into `out`.
  if (child == 0) {
    RedirectInChild(out + ".stderr");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(SYSTEMCAL_WALKTHROUGH, SYSTEMCAL_WALKTHROUGH, "--out", out.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // The parent waits for this child only, then checks its exit status.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // stderr says the file was saved but not recorded.
  EXPECT_NE(ReadBytes(out + ".stderr")
                .find("systemcal-walkthrough: The calibration was saved to " + out +
                      "/calibration.bin, but it was not recorded in the calibration history."),
            std::string::npos)
      << ReadBytes(out + ".stderr");
  EXPECT_EQ(fs::file_size(out + "/calibration.bin"), calib::kCalFileBytes);
  // The user's file at the history path is left as it was.
  EXPECT_EQ(ReadBytes(history_), "the user's notes");
  EXPECT_FALSE(fs::exists(out + "/record.pdf")) << "no record, so no printed record";
}

// Finish records the folder the system resolved, and list --file and which agree on it: with
// ln a link two folders down, ln/../sub is that folder's sibling, not the sub beside ln.
TEST_F(HistoryCli, ARunSavedThroughALinkedFolderIsRecordedAsTheRealFoldersFile) {
  // Builds deep/real with ln linking to it, plus a sub folder beside ln that a purely textual
  // reading of ln/../sub would pick.
  fs::create_directories(dir_ / "deep" / "real");
  fs::create_directories(dir_ / "sub");  // where text alone would put it
  fs::create_symlink(dir_ / "deep" / "real", dir_ / "ln");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RedirectInChild(Path("walkthrough.stderr"));
    // The child works from the test folder so that --out ln/../sub is resolved from there.
    if (::chdir(dir_.c_str()) != 0) ::_exit(126);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(SYSTEMCAL_WALKTHROUGH, SYSTEMCAL_WALKTHROUGH, "--out", "ln/../sub",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << ReadBytes(Path("walkthrough.stderr"));
  // Through the link, ln is deep/real and ln/.. is deep, so the file lands in deep/sub. canonical
  // is applied to dir_ too, since /tmp may itself be reached through a link.
  const std::string real = (fs::canonical(dir_) / "deep" / "sub" / "calibration.bin").string();
  ASSERT_EQ(fs::file_size(real), calib::kCalFileBytes);
  // Nothing was written into the sub beside ln.
  EXPECT_TRUE(fs::is_empty(dir_ / "sub"));

  const fs::path before = fs::current_path();
  // The parent's current folder is changed so the relative names below resolve as the child's did.
  // It is set back before any check.
  fs::current_path(dir_);
  const json listed = json::parse(
      history_cli::Run({"list", "--json", "--file", "ln/../sub/calibration.bin"}).out)["records"];
  const Output which = history_cli::Run({"which", "ln/../sub/calibration.bin"});
  const json decoy =
      json::parse(history_cli::Run({"list", "--json", "--file", "sub/calibration.bin"}).out);
  fs::current_path(before);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["file"], real);
  EXPECT_EQ(which.status, 0);
  // which echoes the name as given, followed by the id of the one listed record.
  EXPECT_EQ(which.out.rfind("ln/../sub/calibration.bin: record " +
                                std::to_string(listed[0]["id"].get<int>()) + " (",
                            0),
            0u)
      << which.out;
  EXPECT_TRUE(decoy["records"].empty());
}

// Two wizards finishing at once, as two walkthroughs: both records land, into a history that
// neither found. A bounded number of rounds; the first bad outcome ends the test.
TEST_F(HistoryCli, TwoWalkthroughsRecordingAtOnceBothLand) {
  // Each round gives both walkthroughs a fresh history path that neither finds existing.
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string history = Path(("round" + std::to_string(round) + ".sqlite3").c_str());
    ::setenv(history::kHistoryVariable, history.c_str(), 1);
    pid_t children[2];
    for (int k = 0; k < 2; ++k) {
      // Each child has its own output folder, named by round and child.
      const std::string out = Path(("out" + std::to_string(round) + std::to_string(k)).c_str());
      const std::string err = out + ".stderr";
      // Both children are forked before either is waited for, so the two run at the same time.
      children[k] = ::fork();
      ASSERT_GE(children[k], 0);
      if (children[k] == 0) {
        RedirectInChild(err);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(SYSTEMCAL_WALKTHROUGH, SYSTEMCAL_WALKTHROUGH, "--out", out.c_str(),
                "--offset-error", k ? "-80" : "-120", static_cast<char*>(nullptr));
        ::_exit(127);
      }
    }
    for (int k = 0; k < 2; ++k) {
      int status = 0;
      ASSERT_EQ(::waitpid(children[k], &status, 0), children[k]);
      // Both must exit 0, and neither may report that its run was not recorded.
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      const std::string err =
          ReadBytes(Path(("out" + std::to_string(round) + std::to_string(k) + ".stderr").c_str()));
      ASSERT_EQ(err.find("not recorded"), std::string::npos) << err;
    }
    const json doc = json::parse(history_cli::Run({"list", "--json"}).out);
    // Both runs landed in the history.
    ASSERT_EQ(doc["records"].size(), 2u);
    for (int k = 0; k < 2; ++k) {
      const std::string out = Path(("out" + std::to_string(round) + std::to_string(k)).c_str());
      // which finds each child's file, so each has its own record.
      const Output which = history_cli::Run({"which", out + "/calibration.bin"});
      ASSERT_EQ(which.status, 0) << out;
      // Each walkthrough printed its own record, whichever of the two was recorded last.
      if (!pdf_reader::Available()) continue;
      const std::string id =
          std::regex_replace(which.out, std::regex(R"(^.*: record (\d+) .*\n$)"), "$1");
      const std::string info = pdf_reader::Info(out + "/record.pdf");
      // The record.pdf of each child names its host and its own record id, even though the two
      // finished at the same time.
      EXPECT_NE(info.find("Calibration record " + history::HostName() + ":" + id + "\n"),
                std::string::npos)
          << which.out << info;
    }
  }
}

}  // namespace
