/*
 * Gives step numbers one text width, so that names built from them sort in numeric order.
 * setMaxDigitsFor fixes the width from the largest expected number; until then numbers print
 * plain. After setMaxDigitsFor(120), 7 becomes "007" and 1000 throws.
 */
#include "core/ZeroPaddedNumber.h"

#include <stdexcept>

namespace {
// Integer division counts the digits: 120, 12, 1 gives 3.
std::uint32_t digitCount(std::uint64_t value) {
  std::uint32_t d = 1;
  while (value >= 10) {
    value /= 10;
    ++d;
  }
  return d;
}
}  // namespace

void ZeroPaddedNumber::setMaxDigitsFor(std::uint64_t value) { maxDigits_ = digitCount(value); }

std::string ZeroPaddedNumber::toString(std::uint64_t value) const {
  return maxDigits_ ? toPaddedString_(value) : std::to_string(value);
}

std::string ZeroPaddedNumber::toString(std::int32_t value) const {
  return maxDigits_ ? toPaddedString_(value) : std::to_string(value);
}

std::string ZeroPaddedNumber::toPaddedString_(std::uint64_t value) const {
  const std::uint32_t d = digitCount(value);
  if (d > *maxDigits_) throw std::runtime_error("The no. of digits exceeds maxDigits_");
  return std::string(*maxDigits_ - d, '0') + std::to_string(value);
}

std::string ZeroPaddedNumber::toPaddedString_(std::int32_t value) const {
  // Checked before the cast, which would turn -1 into a huge number.
  if (value < 0) throw std::domain_error("Negative numbers are not allowed");
  return toPaddedString_(static_cast<std::uint64_t>(value));
}
