#pragma once
// The stop signals during a conversion: SIGINT, SIGTERM, SIGHUP (the terminal
// went away), SIGPIPE (the reader of standard output went away), and those a
// batch scheduler sends before it kills a job: SIGUSR1, SIGUSR2, SIGXCPU (the
// soft CPU-time limit, again every second until the hard one), SIGALRM,
// SIGVTALRM and SIGPROF. The handler only records the first; the conversion
// asks at its safe points and ends with `Interrupted`, so the output under way
// is removed on the way to the entry point, which then ends the process by the
// same signal.
#include <signal.h>

#include <functional>
#include <stdexcept>

namespace app {

class Interrupted : public std::runtime_error {
 public:
  explicit Interrupted(int signal);
  int signal() const { return signal_; }

 private:
  int signal_;
};

// Records the stop signals while it lives (a signal ignored at its start stays
// ignored); a repeated one changes nothing. Unless the run went to its end,
// puts the previous handling back when it goes, and then raises a signal that
// was recorded but never acted upon, unless an error is already on its way.
class InterruptGuard {
 public:
  static constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGPIPE,   SIGUSR1,
                                     SIGUSR2, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF};
  static constexpr int kCount = sizeof(kSignals) / sizeof(kSignals[0]);

  InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  ~InterruptGuard();

  // Throws Interrupted when a signal was recorded, or when standard output
  // could not be written because its reader went away (as SIGPIPE).
  void check() const;

  // Runs `last`, the step after which the run is done, with the stop signals
  // ignored: once begun, it goes to its end. Throws Interrupted for a signal
  // recorded before. When `last` throws, the signals are recorded again; once
  // it returned, they stay ignored until the process ends, so that none
  // changes the end of a run whose output is in place.
  void runToEnd(const std::function<void()>& last);

 private:
  // Sets the handling of the signals this guard took over.
  void handle_(void (*handler)(int)) const;

  struct sigaction previous_[kCount] = {};
  bool installed_[kCount] = {};
  bool done_ = false;
};

// Standard output failed and is a pipe or socket whose reader is gone: what
// SIGPIPE tells when it is not ignored.
bool consoleGone();

// Ends the process as the signal does by default.
[[noreturn]] void endBySignal(int signal);

// Ignores SIGXFSZ: a write past the file-size limit (`ulimit -f`) then fails
// with EFBIG and the run ends with that error, as on a full disk, rather than
// being killed with its temporaries left behind.
void ignoreFileSizeLimitSignal();

}  // namespace app
