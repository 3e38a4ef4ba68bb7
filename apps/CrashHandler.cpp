/*
 * Reports a crash and then lets it take its course: the staging is undone, a line names the
 * signal, and the same signal is raised again with its default action. The text goes out through
 * plain write rather than a stream, since the heap and the locks may be in a broken state at that
 * moment.
 */
#include "apps/CrashHandler.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "core/CrashRecord.h"

namespace app {

namespace {

// What the handler reaches: its own stack and whether it ran.
alignas(16) char handlerStack[64 * 1024];
volatile sig_atomic_t handling = 0;

const char* crashName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGABRT:
      return "SIGABRT";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    default:
      return "a signal";
  }
}

void writeAll(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    // write may take only part of the text, so the rest follows; an error ends the loop, as there
    // is nowhere left to report it.
    const ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

extern "C" void onCrash(int signal) {
  if (handling == 0) {
    // Set before the cleanup, so that a further entry skips it and goes straight to the default
    // action.
    handling = 1;
    const bool kept = qdcore::CrashRecord::undoAll();
    writeAll("(EE) An error occured: Crashed by ");
    writeAll(crashName(signal));
    writeAll(kept ? ": the output is in place\n" : ": no output written, earlier output left unchanged\n");
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  // The signal is blocked while its handler runs; without this step the raise would stay pending.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
}

}  // namespace

void handleCrashes() {
  stack_t stack{};
  stack.ss_sp = handlerStack;
  stack.ss_size = sizeof handlerStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = onCrash;
  sigemptyset(&action.sa_mask);
  for (const int signal : kCrashSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (const int signal : kCrashSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace app
