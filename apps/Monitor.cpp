/*
 * Keeps the process's one monitor in a static pointer: init fills it, instance lends it by
 * reference, and reportRunStatus sends through the monitor it is given.
 */
#include "apps/Monitor.h"

#include <stdexcept>

#include "web/RunReport.h"

std::unique_ptr<MonitorTrackingImpl> Monitor::holder_;
std::once_flag Monitor::once_;

void Monitor::init(const std::string& programName) {
  auto monitor = std::make_unique<MonitorTrackingImpl>(programName);
  // The local now owns the earlier monitor, so references to that one dangle once this returns.
  holder_.swap(monitor);
}

void Monitor::initOnce(const std::string& programName) {
  // An exception from init leaves the flag unset, so the next call tries again.
  std::call_once(once_, [&programName] { init(programName); });
}

MonitorTrackingImpl& Monitor::instance() {
  if (!holder_) throw std::runtime_error("Monitor::instance(): Not initialized. Call init() first");
  return *holder_;
}

void reportRunStatus(const Timer& timer, MonitorTrackingImpl& monitor, const std::string& status) {
  RunStatus runStatus;
  runStatus.runtime_in_sec = timer.elapsedSeconds();
  runStatus.exit_message = status;
  monitor.trackRuntimeData(runStatus);
}
