// korvex-bench: a person's way to change the simulated bench from a shell. See --help.

#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "simulator/bench.h"
#include "simulator/bench_commands.h"
#include "simulator/bench_json.h"
#include "simulator/bench_lock.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFile = 1;

struct CommandLine {
  bool help = false;
  std::optional<std::string> file;
  std::vector<std::string> words;  ///< the verb and its arguments
};

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--file") {
      if (i + 1 >= argc) throw korvex_sim::UsageError("--file needs a PATH");
      line.file = argv[++i];
    } else if (arg.starts_with("--file=")) {
      line.file = arg.substr(7);
    } else if (arg.starts_with("--")) {
      throw korvex_sim::UsageError("unknown option " + arg + " (korvex-bench --help)");
    } else {
      break;
    }
  }
  line.words.assign(argv + i, argv + argc);
  for (const std::string& word : line.words) line.help = line.help || word == "--help";
  if (line.file && line.file->empty()) throw korvex_sim::UsageError("--file needs a PATH");
  return line;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The bench in the file, or the default one while the file does not exist yet.
korvex_sim::BenchConfig LoadBench(const std::optional<std::string>& path) {
  if (!path || !Exists(*path)) return korvex_sim::DefaultBench();
  return korvex_sim::ReadBenchFile(*path);
}

int Run(const CommandLine& line) {
  std::optional<std::string> path = line.file;
  if (!path) {
    if (const char* variable = std::getenv("KORVEX_BENCH"); variable && *variable) path = variable;
  }
  if (!line.words.empty() && korvex_sim::IsReadOnlyVerb(line.words[0])) {
    if (line.words.size() > 1) throw korvex_sim::UsageError("usage: korvex-bench show");
    const korvex_sim::BenchConfig bench = LoadBench(path);
    std::cout << "bench file: "
              << (!path            ? "none (KORVEX_BENCH is unset), the built-in default"
                  : !Exists(*path) ? *path + " (not written yet), the built-in default"
                                   : *path)
              << "\n"
              << korvex_sim::DescribeBench(bench);
    return 0;
  }

  // Bad input is refused before anything is touched, the lock file included.
  korvex_sim::BenchConfig scratch = korvex_sim::DefaultBench();
  korvex_sim::ApplyBenchCommand(scratch, line.words);
  if (!path) {
    throw korvex_sim::UsageError("no bench file: set KORVEX_BENCH or pass --file PATH");
  }
  // Held from the read to the write, so that a change made at the same time by another
  // korvex-bench is read, not overwritten.
  const korvex_sim::BenchLock lock(*path);
  korvex_sim::BenchConfig bench = LoadBench(path);
  const std::string what = korvex_sim::ApplyBenchCommand(bench, line.words);
  korvex_sim::WriteBenchFile(*path, bench);
  std::cout << what << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const CommandLine line = ParseCommandLine(argc, argv);
    if (line.help) {
      std::cout << korvex_sim::kBenchToolHelp;
      return 0;
    }
    return Run(line);
  } catch (const korvex_sim::UsageError& error) {
    std::cerr << "korvex-bench: " << error.what() << "\n";
    return kExitUsage;
  } catch (const korvex_sim::BenchFileError& error) {
    std::cerr << "korvex-bench: " << error.what() << "; nothing changed\n";
    return kExitFile;
  } catch (const std::exception& error) {
    std::cerr << "korvex-bench: " << error.what() << "\n";
    return kExitFile;
  }
}
