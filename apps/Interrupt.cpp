/*
 * Turns stop signals into an exception thrown at chosen points. The handler only stores a number
 * in a static variable, and check() throws from ordinary code, where destructors can run. That
 * variable is shared by all guards and cleared by the constructor, so two guards must not live at
 * the same time.
 */
#include "apps/Interrupt.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace app {

namespace {

// The one piece of state a signal handler can reach.
volatile std::sig_atomic_t recorded = 0;

// Every stop signal is blocked while it runs: the first one stays.
extern "C" void recordSignal(int signal) {
  if (recorded == 0) recorded = signal;
}

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGUSR2:
      return "SIGUSR2";
    case SIGXCPU:
      return "SIGXCPU";
    case SIGALRM:
      return "SIGALRM";
    case SIGVTALRM:
      return "SIGVTALRM";
    case SIGPROF:
      return "SIGPROF";
    default:
      return "signal " + std::to_string(signal);
  }
}

// The handling by `handler`, every stop signal blocked while it runs.
struct sigaction handlingBy(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int signal : InterruptGuard::kSignals) sigaddset(&action.sa_mask, signal);
  // Restartable system calls, such as a read under way, go on after the handler instead of failing
  // with EINTR.
  action.sa_flags = SA_RESTART;
  return action;
}

}  // namespace

bool consoleGone() {
  if (!std::cout.fail()) return false;
  pollfd console{STDOUT_FILENO, POLLOUT, 0};
  // The timeout of 0 asks without waiting. Output that failed for another reason, such as a full
  // disk, is not taken for a reader gone away.
  return ::poll(&console, 1, 0) == 1 && (console.revents & POLLERR) != 0;
}

Interrupted::Interrupted(int signal)
    : std::runtime_error("Conversion interrupted by " + signalName(signal) +
                         ": no output written, earlier output left unchanged"),
      signal_(signal) {}

InterruptGuard::InterruptGuard() {
  recorded = 0;
  const struct sigaction action = handlingBy(recordSignal);
  for (int i = 0; i < kCount; ++i) {
    struct sigaction before {};
    sigaction(kSignals[i], nullptr, &before);
    // installed_ stays false, which keeps handle_ and the destructor off a signal that was ignored
    // from the start, such as SIGHUP under nohup.
    if (before.sa_handler == SIG_IGN) continue;
    installed_[i] = sigaction(kSignals[i], &action, &previous_[i]) == 0;
  }
}

InterruptGuard::~InterruptGuard() {
  // The run is done: what remains of the process (closing its files, the web
  // client's and HDF5's cleanup at exit) is not stopped.
  if (done_) return;
  for (int i = 0; i < kCount; ++i)
    if (installed_[i]) sigaction(kSignals[i], &previous_[i], nullptr);
  // Raised only after the former handling is back, so that the signal meets that and not
  // recordSignal.
  const int signal = recorded;
  recorded = 0;
  if (signal != 0 && std::uncaught_exceptions() == 0) std::raise(signal);
}

void InterruptGuard::handle_(void (*handler)(int)) const {
  const struct sigaction action = handlingBy(handler);
  for (int i = 0; i < kCount; ++i)
    if (installed_[i]) sigaction(kSignals[i], &action, nullptr);
}

void InterruptGuard::check() const {
  if (recorded != 0) throw Interrupted(recorded);
  if (consoleGone()) throw Interrupted(SIGPIPE);
}

void InterruptGuard::runToEnd(const std::function<void()>& last) {
  // Ignoring comes before the check: in the other order, a signal arriving between the two would
  // be recorded and never acted upon.
  handle_(SIG_IGN);
  try {
    check();
    last();
  } catch (...) {
    handle_(recordSignal);
    throw;
  }
  done_ = true;
}

void endBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  // Reached only if the raise did not end the process; the status then follows the shell's
  // convention, so SIGINT, which is 2, gives 130.
  std::_Exit(128 + signal);
}

void ignoreFileSizeLimitSignal() {
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace app
