/*
 * Measures wall time as the difference of two system_clock readings held as integer nanoseconds.
 */
#include "apps/Timer.h"

#include <fmt/format.h>

#include <chrono>

namespace {

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void Timer::start() {
  startNs_ = nowNs();
}

void Timer::restart() {
  startNs_ = nowNs();
}

double Timer::elapsedSeconds() const {
  // Subtracting as integers keeps the nanoseconds, which a double of the full epoch count would
  // round; 12500000000 ns gives 12.5.
  return static_cast<double>(nowNs() - startNs_) / 1e9;
}

std::ostream& operator<<(std::ostream& os, const Timer& timer) {
  return os << fmt::format("{}sec", timer.elapsedSeconds());
}
