// systemcal-history report: the printed record of a history the test fills, read back with
// poppler's pdftotext and pdfinfo, a reader other than the one that wrote it.
#include <SQLiteCpp/Database.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "calib/cal_file.h"
#include "calib/table_analysis.h"
#include "calib/table_warnings.h"
#include "history/history.h"
#include "history/location.h"
#include "history/sha256.h"
#include "tools/history/history_cli.h"
#include "tools/report/record_report.h"

#include "../history/history_fixture.h"
#include "pdf_reader.h"

// Declared for posix_spawn, so the spawned tool gets this process's environment as it stands at
// that moment, including any variables the test has just unset.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using history::testing::HistoryTest;
using history::testing::Table;

// The reference standard stored in the history by Fill; the report must print it verbatim after
// "Reference standard ".
constexpr char kReference[] = "calibrator, serial 123, certificate 456, due 2027-05-01";

// The layout text's table rows: each line cut where two or more spaces part its cells.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
  // Splits each line into cells at runs of two or more spaces, so a label with single spaces stays
  // one cell: "  Raw count   1638   63898" gives {"Raw count", "1638", "63898"}.
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    // Starts at the first non-space; each pass takes one cell and then jumps past the gap that
    // ends it.
    for (std::size_t at = line.find_first_not_of(' '); at != std::string::npos;) {
      const std::size_t end = line.find("  ", at);
      // With no double space left, substr(at, npos) takes the rest of the line, so the last cell
      // keeps any single trailing space.
      cells.push_back(line.substr(at, end == std::string::npos ? end : end - at));
      // Skipping the gap can reach the end of the line when only spaces remain; npos then ends the
      // loop rather than adding an empty cell.
      at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    // Blank lines and lines of only spaces add no row, so expected rows can be matched as
    // consecutive entries.
    if (!cells.empty()) rows.push_back(cells);
  }
  return rows;
}

int PageCount(const std::string& pdf) {
  std::smatch match;
  const std::string info = pdf_reader::Info(pdf);
  // Reads the count from pdfinfo's "Pages:" line; with no such line it gives 0, so
  // ExpectEveryPageHeaded checks no page and fails on its EXPECT_GE.
  return std::regex_search(info, match, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(match[1]) : 0;
}

class PrintedRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves dir_ empty, which TearDown relies on to skip removing a folder.
    if (!pdf_reader::Available()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo) is missing";
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
    // literal.
    char folder[] = "/tmp/printed-record-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    dir_ = folder;
    // The history path is given through history::kHistoryVariable, which is how history_cli finds
    // the history in every test.
    history_ = Path("history.sqlite3");
    ::setenv(history::kHistoryVariable, history_.c_str(), 1);
    // The caller's TZ, if any, is saved so TearDown can put it back; tz_ stays empty when TZ was
    // unset.
    const char* tz = std::getenv("TZ");
    if (tz) tz_ = tz;
    // A zone that needs no time zone database, for the local time.
    ::setenv("TZ", "EST5", 1);
    ::tzset();
  }
  // Undoes SetUp's environment changes. tzset is called again after restoring TZ so later tests
  // convert local time with the original zone.
  void TearDown() override {
    ::unsetenv(history::kHistoryVariable);
    if (tz_)
      ::setenv("TZ", tz_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code error;
    if (!dir_.empty()) fs::remove_all(dir_, error);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Record 1: a new file whose table the inspector warns about. Record 2: the two points
  // measured through an identity table, replacing a file whose entries are 100 counts higher.
  void Fill(int notes = 1) {
    // The recorder stays open until Fill returns, so both records and every note are written
    // before any report runs.
    history::Recorder h = history::OpenForRecording(history_);
    h.SetReference(kReference);
    history::Record r = history::testing::SampleRun(0, Path("a.bin"));
    r.stationName = "lab-pc-7";
    r.operatorLogin = "ada";
    r.operatorName = "Ada Lovelace";
    // This table makes record 1 carry inspector warnings, which TheInspectorsWarningsForTheTable
    // checks.
    h.Add(r, Table(5000, 1.0));
    r.file = Path("b.bin");
    // Offset and gain points with raw counts 1638 and 63898, from which the as-found and as-left
    // values in PointsAsFoundAndAsLeft… are derived.
    r.offsetExpected = "-9.50";
    r.offsetObserved = "-9.50012";
    r.offsetCount = 1638;
    r.gainExpected = "9,50";  // typed with a decimal comma
    r.gainObserved = "9,50012";
    r.gainCount = 63898;
    // Record 2 replaces a file holding replaced_, with mode 0640, which the report prints as "mode
    // 0640".
    h.Add(r, Table(0, 1.0), history::ReplacedFile{replaced_, 0640});
    // Saved because the station id comes from SampleRun, and the expected "Station" line must
    // include it.
    stationId_ = r.stationId;
    // All notes go on record 2 with the same author and time, so notes=90 only lengthens the flow.
    for (int k = 1; k <= notes; ++k)
      h.AddNote(2, "note " + std::to_string(k) + " of " + std::to_string(notes), "grace",
                "2026-12-18T08:00:00Z");
  }

  // Prepends the subcommand and runs the tool in-process, using the QGuiApplication that main
  // creates.
  history_cli::Output Report(std::vector<std::string> args) const {
    args.insert(args.begin(), "report");
    return history_cli::Run(args);
  }

  // Every page headed with the title and the record number, and saying which page of how many
  // it is; the number of pages.
  int ExpectEveryPageHeaded(const std::string& pdf, const std::string& number) const {
    // Every page from 1 to the count pdfinfo reports is checked, so a page missing its header or
    // its "Page n of m" counter is named by SCOPED_TRACE.
    const int pages = PageCount(pdf);
    EXPECT_GE(pages, 1);
    for (int page = 1; page <= pages; ++page) {
      SCOPED_TRACE("page " + std::to_string(page));
      const std::string text = pdf_reader::Text(pdf, page);
      EXPECT_NE(text.find("Calibration record"), std::string::npos) << text;
      EXPECT_NE(text.find("Record " + number), std::string::npos) << text;
      EXPECT_NE(text.find("Page " + std::to_string(page) + " of " + std::to_string(pages)),
                std::string::npos)
          << text;
    }
    return pages;
  }

  fs::path dir_;
  std::string history_;
  std::string stationId_;
  std::optional<std::string> tz_;
  // An identity table offset by 100 counts; its hash and its size of 131,072 bytes are expected in
  // record 2's "File replaced" lines.
  const std::string replaced_ = Table(100, 1.0);
};

TEST_F(PrintedRecord, EveryHeadingAndItemIsTextAReaderFinds) {
  Fill();
  const std::string pdf = Path("record.pdf");
  // Record 2 with one note fits on two pages, which both the message and the page headers must
  // agree on.
  const history_cli::Output o = Report({"2", "--pdf", pdf});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Wrote the calibration record lab-pc-7:2 (2 pages) to " + pdf + "\n");
  EXPECT_EQ(ExpectEveryPageHeaded(pdf, "lab-pc-7:2"), 2);

  const std::string text = pdf_reader::Flowing(pdf_reader::Text(pdf));
  // The UTC run time 17:20:05 becomes 12:20:05 local, because SetUp fixed TZ to EST5, five hours
  // behind UTC.
  const std::string items[] = {
      "Board TR-340, product id 0x8040, device index 0",
      "Range \u00B110 Volts (range 1, span 20 V)",
      "Input mode single-ended",
      "Date and time (UTC) 2026-12-16 17:20:05 UTC",
      "Date and time (local) 2026-12-16 12:20:05 EST (UTC-0500)",
      "Operator Ada Lovelace (ada)",
      "Station lab-pc-7, station id " + stationId_,
      "Program version systemcal 1.0.0",
      std::string("Reference standard ") + kReference,
      "Due 2027-12-16",
      "CalOffset 113.41 counts",
      "CalGain 0.9961",
      "File written " + Path("b.bin"),
      "SHA-256 " + history::Sha256Hex(Table(0, 1.0)),
      "File replaced the file that had the name before, 131,072 bytes, mode 0640",
      "SHA-256 " + history::Sha256Hex(replaced_),
      "The table used before: the file the run replaced, SHA-256 " + history::Sha256Hex(replaced_),
      "Warnings about the table none: the table looks as the wizard writes them",
      "Notes 2026-12-18 08:00:00 UTC grace: note 1 of 1",
      "Correction curve",
  };
  for (const std::string& item : items) EXPECT_NE(text.find(item), std::string::npos) << item;
  // The curve is the inspector's picture at its default size.
  const std::string images = pdf_reader::Output({"pdfimages", "-list", pdf});
  // pdfimages -list lists page, number, type, width and height per image; this matches one image
  // on page 2 that is 1200×720 pixels.
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(\n\s+2\s+\d+\s+image\s+1200\s+720\s)")))
      << images;
}

// Both points, found through the replaced table (100 counts high) and left through the
// identity, against the typed values in +-10 V, where a count is 20 / 65536 V; the gain's
// value was typed with a decimal comma.
TEST_F(PrintedRecord, PointsAsFoundAndAsLeftWithTheirErrorsThreeWays) {
  Fill();
  const std::string pdf = Path("record.pdf");
  ASSERT_EQ(Report({"2", "--pdf", pdf}).status, 0);
  // One count is 20/65536 ≈ 0.00030518 V from −10 V. For example, offset as left is −10 +
  // 1638·20/65536 = −9.500122 V. As found adds the replaced table's 100 counts: 1738 counts gives
  // −9.469604 V. Against the typed −9.50, that is +0.030396 V, or 0.030396/0.00030518 = +99.60
  // counts, or 0.030396/20 = +0.1520 % of span.
  const std::vector<std::vector<std::string>> expected = {
      {"Offset point", "Gain point"},
      {"Expected (as typed)", "-9.50", "9,50"},
      {"Observed (as shown)", "-9.50012", "9,50012"},
      {"Raw count", "1638", "63898"},
      {"As found", "-9.469604 V", "9.530640 V"},
      {"error in volts", "+0.030396 V", "+0.030640 V"},
      {"error in counts", "+99.60 counts", "+100.40 counts"},
      {"error in % of span", "+0.1520 %", "+0.1532 %"},
      {"As left", "-9.500122 V", "9.500122 V"},
      {"error in volts", "-0.000122 V", "+0.000122 V"},
      {"error in counts", "-0.40 counts", "+0.40 counts"},
      {"error in % of span", "-0.0006 %", "+0.0006 %"},
  };
  // Only page 1 is parsed, so the whole point table must print on the first page.
  const std::vector<std::vector<std::string>> rows = Rows(pdf_reader::Text(pdf, 1));
  // The header row anchors the table; the following rows must then match in order, with none
  // between them.
  const auto first = std::find(rows.begin(), rows.end(), expected.front());
  ASSERT_NE(first, rows.end()) << pdf_reader::Text(pdf, 1);
  // Guards the indexing below against a table cut short at the page end.
  ASSERT_GE(rows.end() - first, static_cast<std::ptrdiff_t>(expected.size()));
  for (std::size_t k = 0; k < expected.size(); ++k)
    EXPECT_EQ(first[static_cast<std::ptrdiff_t>(k)], expected[k]) << "row " << k;
}

TEST_F(PrintedRecord, TheInspectorsWarningsForTheTable) {
  Fill();
  const std::string pdf = Path("record.pdf");
  ASSERT_EQ(Report({"1", "--pdf", pdf}).status, 0);
  calib::CalTable table;
  // The warnings are recomputed from record 1's table with the calib library, so the test follows
  // the inspector's own wording rather than a copy of it.
  calib::DecodeCalTable(Table(5000, 1.0), table);
  const std::vector<calib::TableWarning> warnings =
      calib::TableWarnings(table, calib::AnalyseTable(table));
  // If the inspector ever yields a different count, the test stops here, before checking text that
  // would no longer fit this table.
  ASSERT_EQ(warnings.size(), 2u) << "clipped high, and an offset beyond 5 % of the scale";
  const std::string text = pdf_reader::Flowing(pdf_reader::Text(pdf));
  for (const calib::TableWarning& w : warnings)
    EXPECT_NE(text.find(w.text), std::string::npos) << w.text;
  // Record 1 was added without a ReplacedFile, so both "before" lines must state that nothing is
  // known.
  EXPECT_NE(text.find("File replaced none: the file was new"), std::string::npos);
  EXPECT_NE(text.find("The table used before: no table used before the run is known"),
            std::string::npos);
}

// Notes that fill pages: the flow goes on over as many as they need, each headed and counted.
TEST_F(PrintedRecord, ManyNotesGoOnOverPagesEachHeadedAndCounted) {
  // Ninety notes are more than two pages hold, so the note flow must continue onto at least a
  // third page.
  Fill(90);
  const std::string pdf = Path("record.pdf");
  ASSERT_EQ(Report({"2", "--pdf", pdf}).status, 0);
  EXPECT_GE(ExpectEveryPageHeaded(pdf, "lab-pc-7:2"), 3);
  const std::string text = pdf_reader::Flowing(pdf_reader::Text(pdf));
  for (int k = 1; k <= 90; ++k) {
    // Each note is looked up by its own number, so a dropped note is named in the failure.
    const std::string note = "grace: note " + std::to_string(k) + " of 90 ";
    EXPECT_NE(text.find(note), std::string::npos) << note;
  }
}

TEST_F(PrintedRecord, PaperSizeAsPdfinfoReadsIt) {
  Fill();
  const struct {
    std::vector<std::string> paper;
    std::string size;
  } cases[] = {
      {{}, "595 x 842 pts (A4)"},
      {{"--paper", "a4"}, "595 x 842 pts (A4)"},
      {{"--paper", "letter"}, "612 x 792 pts (letter)"},
  };
  int k = 0;
  for (const auto& c : cases) {
    // A fresh file name for each case avoids the refusal of an existing file without --force.
    const std::string pdf = Path("record" + std::to_string(k++) + ".pdf");
    std::vector<std::string> args = {"2", "--pdf", pdf};
    args.insert(args.end(), c.paper.begin(), c.paper.end());
    ASSERT_EQ(Report(args).status, 0);
    const std::string info = pdf_reader::Info(pdf);
    // pdfinfo pads its labels with spaces, and the spaces in this search string match that
    // padding.
    EXPECT_NE(info.find("Page size:       " + c.size), std::string::npos) << info;
    // The PDF's Title metadata must carry the record number, as the page headers do.
    EXPECT_TRUE(std::regex_search(info, std::regex("Title: +Calibration record lab-pc-7:2\n")))
        << info;
  }
}

// An existing FILE is kept without --force and replaced with it; the history never, even
// through a link.
TEST_F(PrintedRecord, AnExistingFileIsRefusedWithoutForceAndTheHistoryAlways) {
  Fill();
  const std::string pdf = Path("old.pdf");
  HistoryTest::WriteBytes(pdf, "last year's record");
  const history_cli::Output refused = Report({"2", "--pdf", pdf});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "systemcal-history: " + pdf + " exists: give --force to replace it\n");
  EXPECT_EQ(HistoryTest::ReadBytes(pdf), "last year's record");
  EXPECT_EQ(Report({"2", "--pdf", pdf, "--force"}).status, 0);
  // rfind with position 0 tests only the start of the file, so this asserts the file now begins
  // with the PDF signature.
  EXPECT_EQ(HistoryTest::ReadBytes(pdf).rfind("%PDF-", 0), 0u);

  // The link gives a second name for the history, so the refusal must hold for the file it points
  // to as well as for the history's own path.
  fs::create_symlink(history_, Path("link.pdf"));
  const std::string before = HistoryTest::ReadBytes(history_);
  // Both names are tried both with and without --force; each attempt must be refused with the same
  // message.
  for (const std::string& target : {history_, Path("link.pdf")}) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(target + (force ? " --force" : ""));
      std::vector<std::string> args = {"2", "--pdf", target};
      if (force) args.push_back("--force");
      const history_cli::Output o = Report(args);
      EXPECT_EQ(o.status, 1);
      EXPECT_NE(o.err.find(target + " is the calibration history"), std::string::npos) << o.err;
    }
  }
  // The history's bytes are compared whole, so any partial write by a refused run shows up.
  EXPECT_EQ(HistoryTest::ReadBytes(history_), before);
}

// A record made before the history kept counts, tables before the run, the operator, the
// station and the due date: what it does not hold is not known, and the history is only read.
TEST_F(PrintedRecord, ARecordMadeBeforeVersion3ShowsWhatItLacksAsNotKnown) {
  history::testing::MakeSecondVersion(history_, 2);
  const std::string pdf = Path("record.pdf");
  const history_cli::Output o = Report({"1", "--pdf", pdf});
  ASSERT_EQ(o.status, 0) << o.err;
  // With no station name or id, the record number is just "1", as in RecordNumber's last case.
  ExpectEveryPageHeaded(pdf, "1");
  const std::vector<std::vector<std::string>> rows = Rows(pdf_reader::Text(pdf, 1));
  const std::vector<std::vector<std::string>> unknown = {
      {"Raw count", "not known", "not known"},
      {"As found", "not known", "not known"},
      {"As left", "not known", "not known"},
      {"error in volts", "not known", "not known"},
      {"error in counts", "not known", "not known"},
      {"Operator", "not known"},
      {"Station", "not known"},
      {"Due", "not known"},
      {"Reference standard", "not given"},
  };
  for (const std::vector<std::string>& row : unknown)
    EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row.front();
  const std::string text = pdf_reader::Flowing(pdf_reader::Text(pdf));
  EXPECT_NE(text.find("Date and time (local) 2026-12-16 12:20:05 EST"), std::string::npos);
  // The size is known in this old record, but the mode is not.
  EXPECT_NE(text.find("File replaced the file that had the name before, 7 bytes, mode not known"),
            std::string::npos);
  // A user_version still at 2 shows that the report opened the history without upgrading it.
  EXPECT_EQ(SQLite::Database(history_).execAndGet("PRAGMA user_version").getInt(), 2);
}

TEST_F(PrintedRecord, UsageMistakesAndUnknownRecordsWriteNothing) {
  Fill();
  const std::string pdf = Path("record.pdf");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{}, 2, "report needs an ID"},
      {{"2"}, 2, "report needs --pdf FILE"},
      {{"2", "--pdf"}, 2, "--pdf needs a value"},
      {{"2", "--pdf", pdf, "--paper", "a5"}, 2, "--paper takes a4 or letter, not \"a5\""},
      {{"two", "--pdf", pdf}, 2, "an ID is a record's number"},
      {{"2", "3", "--pdf", pdf}, 2, "report takes one ID"},
      {{"2", "--pdf", pdf, "--json"}, 2, "not \"--json\""},
      {{"9", "--pdf", pdf}, 1, "no record 9 in " + history_},
  };
  for (const auto& c : cases) {
    const history_cli::Output o = Report(c.args);
    EXPECT_EQ(o.status, c.status) << c.says;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    // The "usage: " text must appear exactly for the status-2 mistakes, and never for the unknown
    // record, which exits with status 1.
    EXPECT_EQ(o.err.find("usage: ") != std::string::npos, c.status == 2) << o.err;
    // The same pdf path is shared across all cases, so any case that created it would make every
    // later check fail as well.
    EXPECT_FALSE(fs::exists(pdf)) << c.says;
  }
}

// A file that is not a history of ours is refused as every reader refuses it, and left as it is.
TEST_F(PrintedRecord, AFileThatIsNoHistoryIsRefusedAndNothingWritten) {
  // The history path holds plain text, so opening it as a history must fail.
  HistoryTest::WriteBytes(history_, "the user's notes");
  const std::string pdf = Path("record.pdf");
  const history_cli::Output o = Report({"1", "--pdf", pdf});
  EXPECT_EQ(o.status, 1);
  // The message must start with the tool's name and the history path, before the reason.
  EXPECT_EQ(o.err.rfind("systemcal-history: History " + history_ + ": ", 0), 0u) << o.err;
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_EQ(HistoryTest::ReadBytes(history_), "the user's notes");
}

// A board name, a path and a note are data: a control character shows as its escape, a web
// address as the text it is, and the PDF has no links.
TEST_F(PrintedRecord, NamesFromOutsideAreShownAsTextNeverAsLinks) {
  {
    // The block ends the recorder's lifetime before the report reads the history.
    history::Recorder h = history::OpenForRecording(history_);
    history::Record r = history::testing::SampleRun(0, "/lab/https://example.com/a.bin");
    // An escape sequence in the board name must be printed as the literal text \x1b, not passed
    // through.
    r.boardName = "TR-340\x1b[8m hidden";
    h.Add(r, Table(0, 1.0));
    h.AddNote(1, "see https://example.com/\x07report", "grace", "2026-12-18T08:00:00Z");
  }
  const std::string pdf = Path("record.pdf");
  ASSERT_EQ(Report({"1", "--pdf", pdf}).status, 0);
  const std::string text = pdf_reader::Flowing(pdf_reader::Text(pdf));
  EXPECT_NE(text.find("Board TR-340\\x1b[8m hidden,"), std::string::npos) << text;
  EXPECT_NE(text.find("File written /lab/https://example.com/a.bin"), std::string::npos);
  EXPECT_NE(text.find("grace: see https://example.com/\\x07report"), std::string::npos);
  const std::string bytes = HistoryTest::ReadBytes(pdf);
  // The raw PDF bytes are searched for the PDF names of link annotations and URI actions.
  EXPECT_EQ(bytes.find("/Link"), std::string::npos) << "a link annotation";
  EXPECT_EQ(bytes.find("/URI"), std::string::npos) << "an action that opens an address";
}

// As a user runs it: the program starts its own application object, and the platform's
// remarks on the missing display stay out of the output.
TEST_F(PrintedRecord, TheProgramWritesItWithNothingOnStderr) {
  Fill();
  const std::string pdf = Path("record.pdf");
  const std::string out = Path("stdout"), err = Path("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to files, so the test can check that stderr is empty.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT, 0600);
  // Neither a platform chosen for it nor a runtime folder, of which Qt would speak.
  ::unsetenv("QT_QPA_PLATFORM");
  // XDG_RUNTIME_DIR is saved so it can be restored once the child has its own copy of the
  // environment.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> runtimeDir =
      runtime ? std::optional<std::string>(runtime) : std::nullopt;
  ::unsetenv("XDG_RUNTIME_DIR");
  // SYSTEMCAL_HISTORY_TOOL is the built tool's path, run with the same arguments the in-process
  // tests use.
  const char* argv[] = {SYSTEMCAL_HISTORY_TOOL, "report", "2", "--pdf", pdf.c_str(), nullptr};
  pid_t child = 0;
  // The child receives environ as it is now, with QT_QPA_PLATFORM and XDG_RUNTIME_DIR unset.
  ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (runtimeDir) ::setenv("XDG_RUNTIME_DIR", runtimeDir->c_str(), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(HistoryTest::ReadBytes(out),
            "Wrote the calibration record lab-pc-7:2 (2 pages) to " + pdf + "\n");
  // An empty stderr shows that the platform's warnings about the missing display were kept out of
  // the output.
  EXPECT_EQ(HistoryTest::ReadBytes(err), "");
  EXPECT_EQ(PageCount(pdf), 2);
}

TEST(RecordNumber, TheStationsNameAndTheId) {
  // Record numbers take the station name when it is set. Without it, they take the first eight
  // characters of the station id with the dashes removed ("8c1d-2a4e-9f00" becomes "8c1d2a4e").
  // With neither, the number is the record id alone.
  const struct {
    std::string name;
    std::string id;
    std::int64_t record;
    std::string number;
  } cases[] = {
      {"lab-pc-7", "8c1d2a4e-9f00-4b1a-8e2d-0123456789ab", 12, "lab-pc-7:12"},
      {"", "8c1d2a4e-9f00-4b1a-8e2d-0123456789ab", 12, "8c1d2a4e:12"},
      {"", "8c1d-2a4e-9f00", 3, "8c1d2a4e:3"},
      {"", "", 12, "12"},
  };
  for (const auto& c : cases) {
    history::Record r;
    r.stationName = c.name;
    r.stationId = c.id;
    r.id = c.record;
    EXPECT_EQ(record_report::RecordNumber(r), c.number);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The offscreen platform lets the application object start without a display. That object is
  // created before RUN_ALL_TESTS, so in-process reports run with it present.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
