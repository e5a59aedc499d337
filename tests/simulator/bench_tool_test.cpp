// korvex-bench run as a person runs it: what each verb writes, what it refuses, and the library
// seeing the result.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/korvex.h"
#include "simulator/bench_json.h"
#include "simulator/bench_ranges.h"
#include "simulator/control.h"
#include "tests/simulator/test_bench.h"
#include "tests/support/other_user.h"

namespace {

using korvex_sim::BenchConfig;
using korvex_sim::Fault;
using korvex_sim::Operation;

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Wraps the word in single quotes for the shell that std::system runs, and turns each quote inside
// it into '\'' (close, escaped quote, reopen). For example, it's becomes 'it'\''s', which keeps
// the "TR-360 it's mine" name case one argument.
std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Reads the file's bytes unchanged (binary mode), so the reject tests can compare the bench file
// before and after a run byte for byte.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets its own scratch folder, in which bench.json does not exist until a run of the
// tool writes it. KORVEX_BENCH is unset so that neither the tool nor the library follows a file
// from the surrounding environment.
class BenchToolTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_bench::MakeScratchDir("korvex-tool");
    file_ = (dir_ / "bench.json").string();
    ::unsetenv("KORVEX_BENCH");
  }
  // Resets the library's bench so that a later test does not start from one that this test loaded
  // through KORVEX_BENCH.
  void TearDown() override {
    ::unsetenv("KORVEX_BENCH");
    korvex_sim::SetBench(BenchConfig{});
    std::filesystem::remove_all(dir_);
  }

  // Runs the tool on the test's own file unless `withFile` is false.
  ToolRun Run(const std::vector<std::string>& args, bool withFile = true) {
    // KORVEX_BENCH_TOOL names the built tool; it is quoted like every argument, because the whole
    // command passes through the shell.
    std::string command = ShellQuoted(KORVEX_BENCH_TOOL);
    if (withFile) command.append(" --file ").append(ShellQuoted(file_));
    for (const std::string& arg : args) command.append(" ").append(ShellQuoted(arg));
    const std::filesystem::path out = dir_ / "out.txt";
    const std::filesystem::path err = dir_ / "err.txt";
    // Output and errors go to files in the scratch folder and are read once std::system returns;
    // the files are then removed (see below).
    command.append(" >").append(ShellQuoted(out.string()));
    command.append(" 2>").append(ShellQuoted(err.string()));
    const int status = std::system(command.c_str());
    ToolRun run;
    // A tool killed by a signal rather than exiting gives -1, which no test expects.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    // Removing the capture files matters: BenchToolRejectTest allows only bench.json and its lock
    // file in the folder afterwards.
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
  }

  // Reads back through the library's own parser, so each check sees the file as the library would
  // load it.
  BenchConfig FileBench() const { return korvex_sim::ReadBenchFile(file_); }

  std::filesystem::path dir_;
  std::string file_;
};

// One verb run: `args` follows --file, and `expect` turns a copy of DefaultBench into the bench
// the file must then hold.
struct VerbCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(BenchConfig&)> expect;  ///< applied to the default bench
};

void PrintTo(const VerbCase& c, std::ostream* os) {
  *os << c.name;
}

class BenchToolVerbTest : public BenchToolTest, public testing::WithParamInterface<VerbCase> {};

// The file does not exist before the run, so the tool starts from the default bench. A success is
// exit 0, nothing on stderr and some report on stdout.
TEST_P(BenchToolVerbTest, ChangesTheDefaultBenchAsAsked) {
  const ToolRun run = Run(GetParam().args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  EXPECT_FALSE(run.out.empty()) << "says what it did";
  BenchConfig expected = korvex_sim::DefaultBench();
  GetParam().expect(expected);
  EXPECT_EQ(FileBench(), expected);
}

using Strings = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Verbs, BenchToolVerbTest,
    testing::Values(
        VerbCase{"Input", Strings{"input", "-9.5"}, [](BenchConfig& b) { b.inputVolts = -9.5; }},
        VerbCase{"Seed", Strings{"seed", "42"}, [](BenchConfig& b) { b.seed = 42; }},
        VerbCase{"ReservedOff", Strings{"reserved", "off"},
                 [](BenchConfig& b) { b.reservedAnswers = false; }},
        VerbCase{"ExtraBits", Strings{"extra-bits", "0xFF00"},
                 [](BenchConfig& b) { b.extraDeviceBits = 0xFF00; }},
        VerbCase{"Plug", Strings{"plug", "7"},
                 [](BenchConfig& b) {
                   // Plugging in a board marks it present and counts the plug, from the default 0
                   // to 1.
                   b.boards[7].present = true;
                   b.boards[7].plugs = 1;
                 }},
        // A board already present is plugged in anew: it is counted all the same.
        VerbCase{"PlugAgain", Strings{"plug", "0"}, [](BenchConfig& b) { b.boards[0].plugs = 1; }},
        VerbCase{"Unplug", Strings{"unplug", "0"},
                 [](BenchConfig& b) { b.boards[0].present = false; }},
        VerbCase{"Product", Strings{"product", "2", "0x8150"},
                 [](BenchConfig& b) { b.boards[2].productId = 0x8150; }},
        VerbCase{"Name", Strings{"name", "0", "TR-360 it's mine"},
                 [](BenchConfig& b) { b.boards[0].name = "TR-360 it's mine"; }},
        VerbCase{"CalSupport", Strings{"cal-support", "0", "off"},
                 [](BenchConfig& b) { b.boards[0].calSupport = false; }},
        VerbCase{"Gain", Strings{"gain", "0", "-0.002"},
                 [](BenchConfig& b) { b.boards[0].gainError = -0.002; }},
        VerbCase{"Offset", Strings{"offset", "0", "12.5"},
                 [](BenchConfig& b) { b.boards[0].offsetError = 12.5; }},
        VerbCase{"OffsetDiff", Strings{"offset-diff", "0", "-3"},
                 [](BenchConfig& b) { b.boards[0].offsetErrorDiff = -3; }},
        VerbCase{"Noise", Strings{"noise", "0", "0"},
                 [](BenchConfig& b) { b.boards[0].noise = 0; }},
        VerbCase{"RangeGain", Strings{"range-gain", "0", "7", "1e-3"},
                 [](BenchConfig& b) { b.boards[0].gainErrorByRange[7] = 1e-3; }},
        VerbCase{"RangeOffset", Strings{"range-offset", "1", "0", "-40"},
                 [](BenchConfig& b) { b.boards[1].offsetErrorByRange[0] = -40; }},
        VerbCase{"FaultForSomeCalls", Strings{"fault", "0", "scan", "7", "3"},
                 [](BenchConfig& b) {
                   // A fault is {status, remaining}: status 7 for the next 3 scan calls.
                   b.boards[0].faults[Operation::GetScan] = Fault{7, 3};
                 }},
        VerbCase{"FaultForEveryCall", Strings{"fault", "0", "query", "4294967295"},
                 [](BenchConfig& b) {
                   // Given without a count, the fault stays for every call, which is stored as
                   // remaining -1.
                   b.boards[0].faults[Operation::QueryDeviceInfo] = Fault{0xFFFFFFFF, -1};
                 }},
        VerbCase{"FaultOnConfig", Strings{"fault", "3", "config", "2", "-1"},
                 [](BenchConfig& b) {
                   // A count of -1 given outright is taken as well, meaning every call.
                   b.boards[3].faults[Operation::SetConfig] = Fault{2, -1};
                 }},
        VerbCase{"FaultOnCal", Strings{"fault", "0", "cal", "5", "1"},
                 [](BenchConfig& b) {
                   b.boards[0].faults[Operation::SetCal] = Fault{5, 1};
                 }},
        VerbCase{"NameSize", Strings{"name-size", "0", "300"},
                 [](BenchConfig& b) { b.boards[0].nameSizeOverride = 300; }},
        VerbCase{"Stuck", Strings{"stuck", "0", "65535"},
                 [](BenchConfig& b) { b.boards[0].stuckCount = 65535; }},
        VerbCase{"Reset", Strings{"reset"}, [](BenchConfig&) {}}),
    [](const testing::TestParamInfo<VerbCase>& info) { return std::string(info.param.name); });

// The first loop sets a fault, a stuck count, a name size, two range overrides and the input. The
// second loop undoes all of these except the input, so the file must equal the default bench with
// 4 V in.
TEST_F(BenchToolTest, VerbsThatUndoTakeBackWhatWasSet) {
  for (const Strings& args :
       {Strings{"fault", "0", "scan", "7"}, Strings{"stuck", "0", "5"},
        Strings{"name-size", "0", "-1"}, Strings{"range-gain", "0", "1", "0.2"},
        Strings{"range-offset", "0", "2", "3"}, Strings{"input", "4"}}) {
    ASSERT_EQ(Run(args).exitCode, 0);
  }
  BenchConfig expected = korvex_sim::DefaultBench();
  expected.inputVolts = 4;
  // clear-overrides takes back both range overrides, the gain of range 1 and the offset of range
  // 2, in one run.
  for (const Strings& args : {Strings{"clear-faults", "0"}, Strings{"stuck", "0", "off"},
                              Strings{"name-size", "0", "off"}, Strings{"clear-overrides", "0"}}) {
    ASSERT_EQ(Run(args).exitCode, 0);
  }
  EXPECT_EQ(FileBench(), expected);

  // A single range override can also be taken back alone with "off", leaving the bench as it was
  // before it was set.
  ASSERT_EQ(Run({"range-gain", "0", "1", "0.2"}).exitCode, 0);
  ASSERT_EQ(Run({"range-gain", "0", "1", "off"}).exitCode, 0);
  EXPECT_EQ(FileBench(), expected);
  // reset goes further than the undo verbs: it also drops the 4 V input.
  ASSERT_EQ(Run({"reset"}).exitCode, 0);
  EXPECT_EQ(FileBench(), korvex_sim::DefaultBench());
}

class BenchToolRejectTest : public BenchToolTest, public testing::WithParamInterface<Strings> {};

// A valid file with 1.25 V is written first, so that there are bytes to compare. Bad arguments
// must exit with 2, a message prefixed "korvex-bench: ", an unchanged file, and nothing left in
// the folder but the bench and its lock file.
TEST_P(BenchToolRejectTest, RefusesAndChangesNothing) {
  ASSERT_EQ(Run({"input", "1.25"}).exitCode, 0);
  const std::string before = ReadAll(file_);

  const ToolRun run = Run(GetParam());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("korvex-bench: "), std::string::npos) << run.err;
  EXPECT_EQ(ReadAll(file_), before);
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "bench.json" || name == ".bench.json.lock") << "left behind: " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, BenchToolRejectTest,
    testing::Values(
        Strings{}, Strings{"bogus"}, Strings{"--frobnicate", "input", "1"}, Strings{"input"},
        Strings{"input", "1", "2"}, Strings{"input", "one"}, Strings{"input", "1.5V"},
        Strings{"input", ""}, Strings{"input", "nan"}, Strings{"input", "inf"},
        Strings{"gain", "8", "0.1"}, Strings{"gain", "-1", "0.1"}, Strings{"gain", "x", "0.1"},
        Strings{"gain", "0", "abc"}, Strings{"plug", "0.5"}, Strings{"plug", "10"},
        Strings{"noise", "0", "-1"}, Strings{"seed", "-1"}, Strings{"product", "0", "0x1FFFFFFFF"},
        Strings{"range-gain", "0", "8", "1"}, Strings{"range-offset", "0", "1", "of"},
        Strings{"cal-support", "0", "yes"}, Strings{"reserved", "maybe"},
        Strings{"fault", "0", "burn", "5"}, Strings{"fault", "0", "scan", "0"},
        Strings{"fault", "0", "scan", "5", "0"}, Strings{"fault", "0", "scan", "5", "-2"},
        Strings{"stuck", "0", "65536"}, Strings{"stuck", "0", "-1"}, Strings{"show", "extra"},
        // Beyond the field's range, as the bench file would be refused.
        Strings{"input", "100.5"}, Strings{"input", "-1e308"}, Strings{"gain", "0", "-1"},
        Strings{"gain", "0", "0.6"}, Strings{"offset", "0", "-1e308"},
        Strings{"offset-diff", "0", "65537"}, Strings{"noise", "0", "1e308"},
        Strings{"range-gain", "0", "1", "-0.75"}, Strings{"range-offset", "0", "1", "70000"},
        Strings{"name-size", "0", "-9223372036854775808"}, Strings{"name-size", "0", "2147483648"},
        Strings{"name", "0", std::string(4097, 'N')}, Strings{"name", "0", "TR-\xFF"},
        Strings{"fault", "0", "scan", "5", "2147483648"}),
    [](const testing::TestParamInfo<Strings>& info) {
      // The words' first letters and digits, after the case number that keeps names unique.
      std::string name = std::to_string(info.index);
      // Builds names such as 11_gain_x1_0x1 for {"gain", "-1", "0.1"}. Characters that are not
      // letters or digits become x, and each word is cut to 24 characters, so the 4097-byte name
      // stays short. The leading index keeps apart cases that would otherwise give the same name.
      for (const std::string& word : info.param) {
        name += "_";
        for (const char c : word.substr(0, 24)) {
          name += std::isalnum(static_cast<unsigned char>(c)) ? c : 'x';
        }
      }
      return name;
    });

// Board 9 is refused before anything is written, so the default bench never reaches the disk.
TEST_F(BenchToolTest, BadInputCreatesNoFile) {
  EXPECT_EQ(Run({"gain", "9", "0.1"}).exitCode, 2);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

// The tool writes the bench as the utility writes a calibration file: through a symbolic
// link, which stays.
TEST_F(BenchToolTest, ALinkToTheBenchFileIsKeptAndTheFileItNamesIsWritten) {
  // The link's target is relative, so it resolves to real.json in the scratch folder. That file
  // does not exist yet, so the tool starts from the default and creates it, while the link itself
  // must survive.
  std::filesystem::create_symlink("real.json", file_);
  ASSERT_EQ(Run({"input", "2.5"}).exitCode, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(file_));
  BenchConfig expected = korvex_sim::DefaultBench();
  expected.inputVolts = 2.5;
  EXPECT_EQ(korvex_sim::ReadBenchFile((dir_ / "real.json").string()), expected);
}

TEST_F(BenchToolTest, AMalformedFileIsNotOverwritten) {
  std::ofstream(file_) << "{ not json";
  const ToolRun run = Run({"input", "1"});
  // Exit code 1, not the 2 used for bad arguments: here the arguments were valid but the file
  // could not be read as a bench.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("not valid JSON"), std::string::npos) << run.err;
  EXPECT_EQ(ReadAll(file_), "{ not json");
}

// With no --file and KORVEX_BENCH unset by SetUp, an edit has nowhere to go and exits with 2. show
// falls back to the built-in bench, whose board 0 is 0x8040 "TR-340".
TEST_F(BenchToolTest, WithoutAFileEditingIsRefusedButShowingWorks) {
  const ToolRun edit = Run({"input", "1"}, false);
  EXPECT_EQ(edit.exitCode, 2);
  EXPECT_NE(edit.err.find("KORVEX_BENCH"), std::string::npos) << edit.err;

  const ToolRun show = Run({"show"}, false);
  EXPECT_EQ(show.exitCode, 0) << show.err;
  EXPECT_NE(show.out.find("built-in default"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("board 0: 0x8040 \"TR-340\""), std::string::npos) << show.out;
}

// Four separate runs, each reading the file that the previous run wrote, build up board 3. show
// must then print all of it and list board 4 as absent.
TEST_F(BenchToolTest, ShowPrintsTheBenchInTheFile) {
  ASSERT_EQ(Run({"product", "3", "0x8150"}).exitCode, 0);
  ASSERT_EQ(Run({"name", "3", "TR-360"}).exitCode, 0);
  ASSERT_EQ(Run({"plug", "3"}).exitCode, 0);
  ASSERT_EQ(Run({"fault", "3", "scan", "7", "2"}).exitCode, 0);
  const ToolRun run = Run({"show"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("board 3: 0x8150 \"TR-360\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("scan status 7 (next 2 calls)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("board 4: not present"), std::string::npos) << run.out;
}

// Help goes to stdout with exit 0. Besides every verb, it must state each field's range in the
// text that RangeText gives, so the help and the range checks cannot drift apart.
TEST_F(BenchToolTest, HelpExplainsEveryVerb) {
  const ToolRun run = Run({"--help"}, false);
  ASSERT_EQ(run.exitCode, 0);
  for (const char* verb : {"show",
                           "input VOLTS",
                           "seed N",
                           "reserved on|off",
                           "extra-bits MASK",
                           "reset",
                           "plug BOARD",
                           "unplug BOARD",
                           "product BOARD ID",
                           "name BOARD TEXT",
                           "cal-support BOARD on|off",
                           "gain BOARD RATIO",
                           "offset BOARD COUNTS",
                           "offset-diff BOARD COUNTS",
                           "noise BOARD COUNTS",
                           "range-gain BOARD RANGE",
                           "range-offset BOARD RANGE",
                           "clear-overrides BOARD",
                           "fault BOARD OP STATUS",
                           "clear-faults BOARD",
                           "name-size BOARD",
                           "stuck BOARD",
                           "KORVEX_BENCH",
                           "--file"}) {
    EXPECT_NE(run.out.find(verb), std::string::npos) << verb;
  }
  for (const korvex_sim::FieldRange& range : korvex_sim::kFieldRanges) {
    EXPECT_NE(run.out.find(korvex_sim::RangeText(range)), std::string::npos) << range.field;
  }
}

// Each round sets the bench to a known state, then starts two korvex-bench at once, each with
// a change of its own; both changes must be in the file when both are done.
class ConcurrentToolsTest : public BenchToolTest {
 protected:
  // The user and group id used as nobody in Start and in the closed-folder test.
  static constexpr uid_t kNobody = 65534;

  // The tool on `bench`, as root or, with `asNobody`, as the unprivileged user nobody.
  pid_t Start(const std::string& bench, const std::vector<std::string>& args,
              bool asNobody = false) const {
    // The tool is run through execv with no shell, so these words need no quoting. argv points
    // into `words`, which must stay alive until execv in the child.
    std::vector<std::string> words = {tool_, "--file", bench};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only stdout is silenced; the child keeps stderr. Exit 126 marks a failed setup and 127 a
      // failed exec; both are nonzero, so Wait's callers fail on them.
      const int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet < 0 || ::dup2(quiet, STDOUT_FILENO) < 0) ::_exit(126);
      // Supplementary groups and the group id are dropped before setuid, because once the process
      // runs as nobody it may no longer change them.
      if (asNobody &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        ::_exit(126);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    EXPECT_GT(pid, 0) << std::strerror(errno);
    return pid;
  }

  // The exit status; -1 for a tool that did not end by itself within seconds (two locks
  // waiting on each other would never end).
  static int Wait(pid_t pid) {
    // Polls without blocking once a millisecond, up to 20000 times, about 20 seconds. A tool still
    // running after that is killed and reaped, so no child outlives the test.
    if (pid <= 0) return -1;
    int status = 0;
    for (int waited = 0; waited < 20000; ++waited) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (done < 0) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }

  // Fails on the first round in which a change was lost.
  void RaceRounds(const std::string& bench, int rounds, bool asNobody) {
    for (int round = 0; round < rounds; ++round) {
      // As nobody, the bench is reset by the tool itself, run as nobody just like the changes it
      // then races.
      if (asNobody) {
        ASSERT_EQ(Wait(Start(bench, {"reset"}, true)), 0) << "round " << round;
      } else {
        korvex_sim::WriteBenchFile(bench, korvex_sim::DefaultBench());
      }
      // Volts such as 3.25 for round 3 or 2.25 for round 52. A quarter is exact in binary, so the
      // comparison of doubles below can use plain equality.
      const std::string volts = std::to_string(round % 50) + ".25";
      // Each round uses a name of its own, N0, N1 and so on, so a name left from an earlier round
      // cannot pass.
      const std::string name = std::string("N").append(std::to_string(round));
      // Both tools are started before either is waited for, so their reads and writes of the file
      // can overlap.
      const pid_t input = Start(bench, {"input", volts}, asNobody);
      const pid_t rename = Start(bench, {"name", "1", name}, asNobody);
      ASSERT_EQ(Wait(input), 0) << "round " << round;
      ASSERT_EQ(Wait(rename), 0) << "round " << round;
      const BenchConfig result = korvex_sim::ReadBenchFile(bench);
      ASSERT_EQ(result.inputVolts, std::stod(volts)) << "the input was lost in round " << round;
      ASSERT_EQ(result.boards[1].name, name) << "the name was lost in round " << round;
    }
  }

  // Replaced by a copy of the tool that nobody may run, in the closed-folder test.
  std::string tool_ = KORVEX_BENCH_TOOL;
};

TEST_F(ConcurrentToolsTest, TwoChangesAtOnceBothLand) {
  RaceRounds(file_, 8, false);
}

// Where nobody may not write the folder, no lock file can be made: the tool locks the bench
// itself, which the writer then writes in place under a lock of its own.
TEST_F(ConcurrentToolsTest, InAClosedFolderTheBenchItselfIsLocked) {
  // Only root can hand the bench to nobody and run tools as nobody.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: to give the bench to nobody";
  // The build tree may be in a folder closed to nobody: a copy of the tool that nobody may run.
  const test_support::ProgramCopy tool(KORVEX_BENCH_TOOL, kNobody);
  if (tool.path().empty()) GTEST_SKIP() << tool.reason();
  tool_ = tool.path();
  // The scratch folder is opened to nobody for traversal. The inner folder stays owned by root
  // with mode 0755, so nobody can write the bench, which nobody owns, but cannot create a lock
  // file or a temporary file beside it.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::filesystem::path folder = dir_ / "closed";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  const std::string bench = (folder / "bench.json").string();
  korvex_sim::WriteBenchFile(bench, korvex_sim::DefaultBench());
  ASSERT_EQ(::chown(bench.c_str(), kNobody, kNobody), 0);
  struct stat before {};
  ASSERT_EQ(::stat(bench.c_str(), &before), 0);
  // One run as nobody first shows that the copy runs and can write at all, before any race.
  ASSERT_EQ(Wait(Start(bench, {"input", "1"}, true)), 0) << "nobody running " << tool_;

  RaceRounds(bench, 4, true);
  // With the folder closed, no lock file may appear, and the unchanged inode shows the bench was
  // rewritten in place rather than replaced.
  EXPECT_FALSE(std::filesystem::exists(folder / ".bench.json.lock"));
  struct stat after {};
  ASSERT_EQ(::stat(bench.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
}

TEST_F(BenchToolTest, TheLibraryFollowsWhatTheToolWrites) {
  ASSERT_EQ(::setenv("KORVEX_BENCH", file_.c_str(), 1), 0);
  // Without --file the tool follows KORVEX_BENCH, as the library does. Zero noise makes the scans
  // below exact.
  ASSERT_EQ(Run({"noise", "0", "0"}, false).exitCode, 0);
  ASSERT_EQ(Run({"input", "5"}, false).exitCode, 0);
  korvex_sim::ReloadBenchFile();
  ASSERT_EQ(ADC_SetCal(0, ":1TO1:"), 0u);
  ASSERT_EQ(test_bench::Configure(0, 1, false), 0u);
  // Default board: 49152 x 1.0025 + 38 = 49312.88.
  EXPECT_EQ(test_bench::Scan(), 49313);

  ASSERT_EQ(Run({"input", "-5"}, false).exitCode, 0);  // 16384 x 1.0025 + 38 = 16462.96
  EXPECT_EQ(test_bench::Scan(), 16463);
  // In the default bench board 0 is the only board present, so once it is unplugged no board
  // remains.
  ASSERT_EQ(Run({"unplug", "0"}, false).exitCode, 0);
  EXPECT_EQ(GetDevices(), 0u);
}

}  // namespace
