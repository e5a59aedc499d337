// The lab database: sync of 1,000 records from a station's history, and --lab list --json and
// --lab due over 100,000 records of ten stations. Run by hand against a throwaway cluster, which
// Debian's pg_virtualenv makes for one command (as root give it -t, so that its cluster lives in
// a temporary folder):
//
//   pg_virtualenv -t build/bench/lab_bench
//
// It uses libpq's environment (PGHOST, PGPORT, PGUSER, ... as pg_virtualenv sets them), or the
// connection string in SYSTEMCAL_LAB_BENCH, as a role that may create databases: each
// benchmark makes a database of its own there and leaves it for the cluster to take away.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "calib/cal_file.h"
#include "calib/ranges.h"
#include "history/history.h"
#include "history/location.h"
#include "history/station.h"
#include "lab/lab_init.h"
#include "lab/sync.h"
#include "tools/history/history_cli.h"

#include "history_runs.h"

namespace {

namespace fs = std::filesystem;

std::string Server() {
  const char* named = std::getenv("SYSTEMCAL_LAB_BENCH");
  return named != nullptr ? named : "";
}

void Exec(const std::string& connection, const std::string& sql) {
  PGconn* c = PQconnectdb(connection.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    const std::string why = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("cannot connect: " + why);
  }
  PGresult* r = PQexec(c, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  const std::string why = PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(c);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw std::runtime_error(sql.substr(0, 60) + ": " + why);
}

// A new database made a lab; its connection string.
std::string NewLab(const char* purpose) {
  static int made = 0;
  const std::string name = std::string("systemcal_bench_") + purpose + "_" +
                           std::to_string(::getpid()) + "_" + std::to_string(++made);
  Exec(Server(), "CREATE DATABASE " + name);
  const std::string lab = (Server().empty() ? "" : Server() + " ") + "dbname=" + name;
  lab::Init(lab);
  return lab;
}

// A station's history of `records` runs, each with a table of its own, a note on every tenth.
std::string MakeHistory(const fs::path& folder, int records) {
  const std::string path = (folder / "history.sqlite3").string();
  history::Recorder h = history::OpenForRecording(path);
  for (int k = 0; k < records; ++k) {
    history::Record r = bench::Run(k);
    r.time = history::UtcTime(1797000000 + k * 600);
    h.Add(r, bench::Table(r.calOffset, r.calGain));
    if (k % 10 == 0) h.AddNote(r.id, "checked", "ada", r.time);
  }
  return path;
}

// sync of 1,000 records, with their contents and notes, into an empty lab: wall time.
void BM_Sync1000(benchmark::State& state) {
  const bench::Scratch scratch(bench::MemoryFolder());
  if (!scratch.Made()) throw std::runtime_error("no scratch folder");
  const std::string made = MakeHistory(scratch.Folder(), 1000);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string lab = NewLab("sync");
    const std::string path = (scratch.Folder() / "copy.sqlite3").string();
    fs::copy_file(made, path, fs::copy_options::overwrite_existing);
    history::Recorder local = history::OpenForRecording(path);
    state.ResumeTiming();
    const lab::SyncOutcome sent = lab::Sync(lab, local);
    if (sent.runs != 1000) state.SkipWithError("not every record was sent");
  }
}
BENCHMARK(BM_Sync1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A lab of ten stations and 100,000 records, made in the lab's own tables from one sent
// record: every board of every station in every range and mode, a note on every hundredth.
const std::string& BigLab() {
  static const std::string lab = [] {
    const bench::Scratch scratch(bench::MemoryFolder());
    if (!scratch.Made()) throw std::runtime_error("no scratch folder");
    const std::string path = MakeHistory(scratch.Folder(), 1);
    const std::string made = NewLab("read");
    history::Recorder local = history::OpenForRecording(path);
    lab::Sync(made, local);
    Exec(made, R"sql(
      INSERT INTO systemcal.stations
        SELECT 'station-' || s, 'bench-' || s, '2027-01-01T00:00:00Z' FROM generate_series(0, 9) s;
      INSERT INTO systemcal.runs (station_id, local_id, time, version, board_index, product_id,
          board_name, range_index, range_caption, differential, offset_expected,
          offset_observed, gain_expected, gain_observed, cal_offset, cal_gain, file, sha256,
          replaced_sha256, station_name, operator_login, operator_name, reference,
          board_name_cut, offset_count, offset_as_found, offset_as_left, gain_count,
          gain_as_found, gain_as_left, replaced_mode, as_found_sha256, as_found_source, due,
          digest, chain, canonical)
        SELECT 'station-' || (n % 10), n / 10 + 1,
          to_char(timestamp '2027-01-01' + n * interval '1 minute', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'),
          r.version, n / 10 % 8, r.product_id, r.board_name, n / 80 % 8, r.range_caption,
          n / 640 % 2 = 1, r.offset_expected, r.offset_observed, r.gain_expected,
          r.gain_observed, r.cal_offset + n, r.cal_gain, r.file, r.sha256, NULL,
          'bench-' || (n % 10), r.operator_login, r.operator_name, r.reference, false,
          r.offset_count, -9.5, -9.50001, r.gain_count, 9.5, 9.50002, NULL, r.sha256,
          'previous', to_char(date '2027-06-01' + n / 1000, 'YYYY-MM-DD'), r.digest, r.chain,
          NULL
        FROM generate_series(0, 99999) n, (SELECT * FROM systemcal.runs LIMIT 1) r;
      INSERT INTO systemcal.notes
        SELECT station_id, local_id, local_id, time, 'ada', 'checked', digest, chain, NULL
        FROM systemcal.runs WHERE local_id % 100 = 0 AND station_id LIKE 'station-%';
      ANALYZE;
    )sql");
    return made;
  }();
  return lab;
}

// The most this process has held, in bytes (VmHWM).
long PeakBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  return 0;
}

// The command as systemcal-history runs it, its output counted as it streams, not kept.
void RunOnTheLab(benchmark::State& state, const std::vector<std::string>& args) {
  ::setenv(history::kLabVariable, BigLab().c_str(), 1);
  const bench::Scratch scratch(bench::MemoryFolder());
  if (!scratch.Made()) throw std::runtime_error("no scratch folder");
  ::setenv(history::kHistoryVariable, (scratch.Folder() / "none.sqlite3").c_str(), 1);
  const long before = PeakBytes();
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    const history_cli::Output o =
        history_cli::Run(args, [&](std::string_view text) { bytes += text.size(); });
    bytes += o.out.size();
    if (o.status > 1) state.SkipWithError(o.err.c_str());
  }
  state.counters["output_MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["peak_growth_MiB"] = static_cast<double>(PeakBytes() - before) / (1 << 20);
  ::unsetenv(history::kLabVariable);
  ::unsetenv(history::kHistoryVariable);
}

// Streamed row by row: the peak memory grows by a few chunks of output, not by the list.
void BM_LabListJson100000(benchmark::State& state) {
  RunOnTheLab(state, {"--lab", "list", "--json"});
}
BENCHMARK(BM_LabListJson100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LabDue100000(benchmark::State& state) {
  RunOnTheLab(state, {"--lab", "due"});
}
BENCHMARK(BM_LabDue100000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
