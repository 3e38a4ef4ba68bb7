#include "apps/Interrupt.h"

#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>

namespace app {

namespace {

// The one piece of state a signal handler can reach.
volatile std::sig_atomic_t recorded = 0;

extern "C" void recordSignal(int signal) {
  recorded = signal;
}

constexpr int kSignals[] = {SIGINT, SIGTERM};

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace

Interrupted::Interrupted(int signal)
    : std::runtime_error("Conversion interrupted by " + signalName(signal) +
                         ": no output written, earlier output left unchanged"),
      signal_(signal) {}

InterruptGuard::InterruptGuard() {
  recorded = 0;
  struct sigaction action {};
  action.sa_handler = recordSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int i = 0; i < 2; ++i) {
    struct sigaction before {};
    sigaction(kSignals[i], nullptr, &before);
    if (before.sa_handler == SIG_IGN) continue;
    installed_[i] = sigaction(kSignals[i], &action, &previous_[i]) == 0;
  }
}

InterruptGuard::~InterruptGuard() {
  if (ignoring_) return;
  for (int i = 0; i < 2; ++i)
    if (installed_[i]) sigaction(kSignals[i], &previous_[i], nullptr);
  const int signal = recorded;
  recorded = 0;
  if (signal != 0 && std::uncaught_exceptions() == 0) std::raise(signal);
}

void InterruptGuard::check() const {
  if (recorded != 0) throw Interrupted(recorded);
}

void InterruptGuard::ignoreFromNow() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal : kSignals) sigaction(signal, &ignore, nullptr);
  ignoring_ = true;
  const int signal = recorded;
  recorded = 0;
  if (signal != 0) throw Interrupted(signal);
}

void endBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace app
