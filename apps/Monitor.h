#pragma once
// The process's one telemetry monitor, and the run report of the entry point.
#include <memory>
#include <mutex>
#include <string>

#include "apps/Timer.h"
#include "web/MonitorTrackingImpl.h"

class Monitor {
 public:
  Monitor() = delete;

  // Creates a monitor (connection test, token, host facts) and installs it; an
  // earlier one is destroyed afterwards. On error the holder stays as it was.
  static void init(const std::string& programName);
  // init, the first time it succeeds in this process; later calls do nothing.
  static void initOnce(const std::string& programName);
  // The installed monitor; throws when there is none.
  static MonitorTrackingImpl& instance();

 private:
  static std::unique_ptr<MonitorTrackingImpl> holder_;
  static std::once_flag once_;
};

// Sends the run report: the timer's elapsed seconds and the status text.
void reportRunStatus(const Timer& timer, MonitorTrackingImpl& monitor, const std::string& status);
