// Records one run into the history its argument names, as Finish does: for the durability test,
// which traces the system calls of exactly this.
#include <cstdio>
#include <exception>

#include "history/record_run.h"
#include "history_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  try {
    history::Record r = history::testing::SampleRun(0, "/lab/a.bin");
    history::RecordRun(argv[1], r, history::testing::Table(1, 1), std::nullopt);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
