#include "calib/terminating_signals.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace calib {
namespace {

constexpr std::array kHeld{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// One bit per signal number that has arrived and not yet been sent again. Each bit is taken
// exactly once, by the last holder letting go or by a late handler (below). Lock-free, so the
// handler may touch them.
std::atomic<unsigned long> noted{0};
std::atomic<bool> holding{false};
static_assert(std::atomic<unsigned long>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void SendAgain(int signal) {
  ::kill(::getpid(), signal);
}

// A thread may have taken the signal while the handler was still installed and run it only
// after the holders let go, too late for them to see the note: it then sends the signal again
// itself, to the dispositions put back by then.
extern "C" void NoteSignal(int signal) {
  const int savedErrno = errno;
  const unsigned long bit = 1ul << signal;
  noted.fetch_or(bit);
  if (!holding.load() && (noted.fetch_and(~bit) & bit)) SendAgain(signal);
  errno = savedErrno;
}

std::mutex holdMutex;
int holders = 0;                                    // guarded by holdMutex
std::array<struct sigaction, kHeld.size()> before;  // guarded by holdMutex

bool Ignored(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

}  // namespace

TerminatingSignalsHeld::TerminatingSignalsHeld() {
  const std::lock_guard lock(holdMutex);
  if (holders++ > 0) return;
  holding.store(true);
  struct sigaction noting {};
  noting.sa_handler = NoteSignal;
  // Other threads' calls carry on rather than fail with EINTR.
  noting.sa_flags = SA_RESTART;
  sigemptyset(&noting.sa_mask);
  for (const int signal : kHeld) sigaddset(&noting.sa_mask, signal);
  for (std::size_t i = 0; i < kHeld.size(); ++i) ::sigaction(kHeld[i], &noting, &before[i]);
}

TerminatingSignalsHeld::~TerminatingSignalsHeld() {
  const std::lock_guard lock(holdMutex);
  if (--holders > 0) return;
  // The dispositions first: a handler that finds `holding` false sends to them.
  for (std::size_t i = 0; i < kHeld.size(); ++i) ::sigaction(kHeld[i], &before[i], nullptr);
  holding.store(false);
  for (std::size_t i = 0; i < kHeld.size(); ++i) {
    const unsigned long bit = 1ul << kHeld[i];
    // To the process, as it first came, so that a thread that does not block it takes it.
    if ((noted.fetch_and(~bit) & bit) && !Ignored(before[i])) SendAgain(kHeld[i]);
  }
}

}  // namespace calib
