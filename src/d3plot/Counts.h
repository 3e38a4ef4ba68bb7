#pragma once
// Checked arithmetic on counts and sizes read from a database. `where` names
// the operation (and so the section) in the error text.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace d3plot {

// Fails unless value >= 0: "<where>:<name> = '<value>' is negative".
inline std::int64_t requireCount(std::int64_t value, const char* name, const std::string& where) {
  if (value < 0)
    throw std::runtime_error(where + ":" + name + " = '" + std::to_string(value) + "' is negative");
  return value;
}

inline std::int64_t addCounts(std::int64_t a, std::int64_t b, const std::string& where) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) throw std::runtime_error(where + ":size exceeds the 64-bit range");
  return r;
}

inline std::int64_t mulCounts(std::int64_t a, std::int64_t b, const std::string& where) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) throw std::runtime_error(where + ":size exceeds the 64-bit range");
  return r;
}

}  // namespace d3plot
