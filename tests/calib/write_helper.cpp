// A writer to be killed, signalled or raced by the tests: writes HelperContent(SIZE, SEED) to
// PATH through SaveFile.
//
// write_helper PATH SIZE SEED [--chunk=N] [--pause-us=U] [--paced] [--no-sync] [--thread]
//              [--handler]
//   --chunk=N     at most N bytes a write call
//   --pause-us=U  a pause after each write call, so that the write takes a while
//   --paced       before each write call it tells its standard output "w", before its first
//                 sync "s", and then waits for a byte on its standard input (or its end): the
//                 test stops it where it wants, in the middle of the write
//   --no-sync     syncs do nothing: for races, where the disk is not what is tested
//   --thread      a second thread that leaves every signal unblocked, as Qt's threads do
//   --handler     its own handler for SIGINT, SIGTERM, SIGHUP and SIGQUIT, which exits with 3
// Exits 0 when the file was written, 1 with the message on its standard error when not.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "calib/file_write.h"
#include "write_helper_content.h"

namespace {

// Tells the test where the write is and, when paced, waits until the test lets it go on.
void Tell(char what, bool paced) {
  if (!paced) return;
  (void)!::write(STDOUT_FILENO, &what, 1);
  char go;
  (void)!::read(STDIN_FILENO, &go, 1);
}

extern "C" void ExitThree(int) {
  ::_exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: write_helper PATH SIZE SEED [OPTION...]\n", stderr);
    return 2;
  }
  const std::string path = argv[1];
  const std::size_t size = std::strtoul(argv[2], nullptr, 10);
  const unsigned seed = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  std::size_t chunk = size;
  long pauseMicroseconds = 0;
  bool paced = false;
  bool sync = true;
  bool thread = false;
  for (int i = 4; i < argc; ++i) {
    const std::string option = argv[i];
    if (option.starts_with("--chunk=")) {
      chunk = std::max<std::size_t>(1, std::strtoul(argv[i] + 8, nullptr, 10));
    } else if (option.starts_with("--pause-us=")) {
      pauseMicroseconds = std::strtol(argv[i] + 11, nullptr, 10);
    } else if (option == "--paced") {
      paced = true;
    } else if (option == "--no-sync") {
      sync = false;
    } else if (option == "--thread") {
      thread = true;
    } else if (option == "--handler") {
      for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal, ExitThree);
    } else {
      std::fprintf(stderr, "write_helper: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (thread) {
    std::thread([] {
      for (;;) ::pause();
    }).detach();
  }

  bool synced = false;
  calib::detail::FileWriter writer;
  writer.write = [&](int fd, const void* data, std::size_t count) -> std::ptrdiff_t {
    Tell('w', paced);
    const ssize_t n = ::write(fd, data, std::min(count, chunk));
    if (pauseMicroseconds > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds));
    }
    return n;
  };
  writer.sync = [&](int fd) {
    if (!std::exchange(synced, true)) Tell('s', paced);
    return sync ? ::fsync(fd) : 0;
  };
  try {
    calib::detail::SaveFile(path, calib::file_test::HelperContent(size, seed), writer);
  } catch (const calib::FileWriteError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
