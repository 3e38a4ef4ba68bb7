#pragma once
// Wall-clock timer of a run: the start instant in nanoseconds since the epoch.
#include <cstdint>
#include <ostream>

class Timer {
 public:
  // Both store the current reading of the real-time clock.
  void start();
  void restart();

  // Seconds since the stored instant; follows changes of the system time.
  double elapsedSeconds() const;

 private:
  std::int64_t startNs_ = 0;
};

// The elapsed seconds in their shortest exact decimal text followed by "sec",
// for example "12.5sec".
std::ostream& operator<<(std::ostream& os, const Timer& timer);
