#pragma once
// The signals of a fault of the process itself: SIGSEGV, SIGBUS, SIGABRT,
// SIGFPE and SIGILL (a library that crashes when memory runs out). The
// handler puts back what the output staging did, writes one (EE) line and
// ends the process by the same signal. It runs on a stack of its own, so that
// a stack overflow is handled too, and once: a fault inside it takes the
// default action.
#include <signal.h>

namespace app {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};

// Installs the handler for the rest of the process.
void handleCrashes();

}  // namespace app
