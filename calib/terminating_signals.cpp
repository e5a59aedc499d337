#include "calib/terminating_signals.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>

namespace calib {
namespace {

constexpr std::array kHeld{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// One bit per signal number. Lock-free, so the handler may touch it.
std::atomic<unsigned long> noted{0};
static_assert(std::atomic<unsigned long>::is_always_lock_free);

extern "C" void NoteSignal(int signal) {
  noted.fetch_or(1ul << signal, std::memory_order_relaxed);
}

std::mutex holdMutex;
int holders = 0;                                    // guarded by holdMutex
std::array<struct sigaction, kHeld.size()> before;  // guarded by holdMutex

}  // namespace

TerminatingSignalsHeld::TerminatingSignalsHeld() {
  const std::lock_guard lock(holdMutex);
  if (holders++ > 0) return;
  noted.store(0, std::memory_order_relaxed);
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
  for (std::size_t i = 0; i < kHeld.size(); ++i) ::sigaction(kHeld[i], &before[i], nullptr);
  const unsigned long arrived = noted.exchange(0, std::memory_order_relaxed);
  for (std::size_t i = 0; i < kHeld.size(); ++i) {
    const bool ignored = !(before[i].sa_flags & SA_SIGINFO) && before[i].sa_handler == SIG_IGN;
    // To the process, as it first came, so that a thread that does not block it takes it.
    if ((arrived & (1ul << kHeld[i])) && !ignored) ::kill(::getpid(), kHeld[i]);
  }
}

}  // namespace calib
