// TerminatingSignalsHeld on Windows: Ctrl+C, Ctrl+Break and the console's close, logoff and
// shutdown reach a console program as console control events, each run in a thread of its own.
// While one of these lives a handler notes the event and keeps the program running; the last
// one to go lets it have its effect: the process ends as it would have, with the code Windows
// gives a program ended by Ctrl+C. (The window program sees a session's end as
// WM_QUERYENDSESSION, which Qt answers after the event loop's current step, so a write in
// progress finishes first.) A close, logoff or shutdown gives the handler only a few seconds
// before Windows ends the process regardless, so the wait is bounded the same way.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "calib/terminating_signals.h"

namespace calib {
namespace {

std::mutex holdMutex;
std::condition_variable released;
int holders = 0;                 // guarded by holdMutex
std::atomic<DWORD> noted{~0ul};  // the first event held, or ~0 for none

// Lets a close, logoff or shutdown wait for the write, within the time Windows allows.
constexpr auto kCloseWait = std::chrono::seconds(4);

BOOL WINAPI NoteEvent(DWORD event) {
  std::unique_lock lock(holdMutex);
  if (holders == 0) return FALSE;  // not held: the next handler, or the default, acts
  DWORD none = ~0ul;
  noted.compare_exchange_strong(none, event);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The process ends once this returns: let the writer finish first.
  released.wait_for(lock, kCloseWait, [] { return holders == 0; });
  return FALSE;
}

}  // namespace

TerminatingSignalsHeld::TerminatingSignalsHeld() {
  const std::lock_guard lock(holdMutex);
  if (holders++ == 0) ::SetConsoleCtrlHandler(NoteEvent, TRUE);
}

TerminatingSignalsHeld::~TerminatingSignalsHeld() {
  DWORD event = ~0ul;
  {
    const std::lock_guard lock(holdMutex);
    if (--holders > 0) return;
    ::SetConsoleCtrlHandler(NoteEvent, FALSE);
    event = noted.exchange(~0ul);
  }
  released.notify_all();
  // Ctrl+C or Ctrl+Break came while the file was written: now it ends the program, as it
  // would have, unless the program handles it itself.
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ::GenerateConsoleCtrlEvent(event, 0);
}

}  // namespace calib
