#pragma once
// SIGINT and SIGTERM during a conversion. The handler only records the
// signal; the conversion asks at its safe points and ends with `Interrupted`,
// so the output under way is removed on the way to the entry point, which
// then ends the process by the same signal.
#include <signal.h>

#include <stdexcept>

namespace app {

class Interrupted : public std::runtime_error {
 public:
  explicit Interrupted(int signal);
  int signal() const { return signal_; }

 private:
  int signal_;
};

// Records SIGINT and SIGTERM while it lives (a signal ignored at its start
// stays ignored); a second one takes its default course at once. Puts the
// previous handling back when it goes, and then raises a signal that was
// recorded but never acted upon, unless an error is already on its way; once
// the run ignores the signals, they stay ignored.
class InterruptGuard {
 public:
  InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  ~InterruptGuard();

  // Throws Interrupted when a signal was recorded.
  void check() const;

  // From here on the run goes to its end: SIGINT and SIGTERM are ignored
  // until the process ends. Throws Interrupted for one recorded before.
  void ignoreFromNow();

 private:
  struct sigaction previous_[2] = {};
  bool installed_[2] = {false, false};
  bool ignoring_ = false;
};

// Ends the process as the signal does by default.
[[noreturn]] void endBySignal(int signal);

}  // namespace app
