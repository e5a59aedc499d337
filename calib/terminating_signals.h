#pragma once
// Holding off the signals that end a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) for the whole
// process while a file is written over where it stands, so that Ctrl+C, a logout or a plain
// kill cannot stop the write half-way. Blocking them in the writing thread alone would not
// do: the kernel hands a signal sent to the process to any thread that does not block it, and
// its default action ends every thread.

namespace calib {

// For as long as one of these lives, a terminating signal sent to the process is only noted,
// by a handler installed for that time, whichever thread takes it. The last one to go puts the
// previous dispositions back and then sends each noted signal to the process again, so that
// it has the effect it would have had: the program ends, or its own handler runs. A signal
// that was ignored stays ignored. SIGKILL and SIGSTOP cannot be held. Threads may hold at the
// same time; the handlers stay until the last lets go.
class TerminatingSignalsHeld {
 public:
  TerminatingSignalsHeld();
  ~TerminatingSignalsHeld();
  TerminatingSignalsHeld(const TerminatingSignalsHeld&) = delete;
  TerminatingSignalsHeld& operator=(const TerminatingSignalsHeld&) = delete;
};

}  // namespace calib
