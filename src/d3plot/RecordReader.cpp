/*
 * Sizes typed reads in bytes and raises the error for a read that does not fit the record.
 */
#include "d3plot/RecordReader.h"

#include <limits>
#include <stdexcept>

namespace d3plot {

namespace {
constexpr const char* kClass = "d3plot::RecordReader: ";
}

std::int64_t RecordReader::checkedBytes_(std::uint64_t count, std::size_t size) const {
  // Dividing the limit keeps count * size from wrapping before the test; for 8-byte values the
  // largest count accepted is 2^60 - 1.
  if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / size)
    throw std::runtime_error(kClass + where_ + ": read of " + std::to_string(count) +
                             " values exceeds the 64-bit range");
  return static_cast<std::int64_t>(count * size);
}

void RecordReader::fail_(std::int64_t count, std::int64_t unit) const {
  if (overrun_) throw std::runtime_error(overrun_(*this, count, unit));
  // Reads in larger units show both factors, such as "5 x 8", instead of a product that might
  // overflow.
  const std::string needed =
      unit == 1 ? std::to_string(count) : std::to_string(count) + " x " + std::to_string(unit);
  throw std::runtime_error(kClass + where_ + " ends inside its data: " + needed + " bytes needed at byte " +
                           std::to_string(pos_) + " of " + std::to_string(size_));
}

}  // namespace d3plot
