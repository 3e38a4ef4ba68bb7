#pragma once
// Step indices as text, optionally left-padded with zeros to a fixed width.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class ZeroPaddedNumber {
 public:
  ZeroPaddedNumber() = default;

  void setPrefix(std::string prefix) { prefix_ = std::move(prefix); }
  std::string prefix() const { return prefix_; }

  // The width becomes the digit count of `value` (1 for 0).
  void setMaxDigitsFor(std::uint64_t value);

  std::string toString(std::uint64_t value) const;
  std::string toString(std::int32_t value) const;

 private:
  std::string toPaddedString_(std::uint64_t value) const;
  std::string toPaddedString_(std::int32_t value) const;

  std::string prefix_ = "step";
  std::optional<std::uint32_t> maxDigits_;
};
