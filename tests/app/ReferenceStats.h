#pragma once
// Sum, minimum and maximum of values against an entry of a reference.json
// ({"sum", "min", "max"} of one state, or of a static array).
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e {

struct Stats {
  std::size_t count = 0;
  double sum = 0;
  double sumAbs = 0;  // scale of the rounding in `sum`
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();

  void add(const double* values, std::size_t n);
  void add(const std::vector<double>& values) { add(values.data(), values.size()); }
};

// Relative tolerance of sums: the reference reader and the converter add the
// same values in another order. Single-precision values are compared as the
// data folder's README asks; double-precision values more tightly.
double sumTolerance(int wordSize);

// Whether `got` equals `expected` within relTol * |expected| plus the rounding
// that adding values of scale `sumAbs` may leave.
bool sumMatches(double got, double expected, double sumAbs, double relTol);

// The differences of `got` from the entry: minimum and maximum must be equal
// (both sides hold the stored values widened to double), the sum within the
// tolerance. Texts name what differs, with both values; empty when all match.
std::vector<std::string> compareStats(const Stats& got, const nlohmann::json& entry, double relTol);

// A double as the shortest text that reads back the same.
std::string text(double v);

}  // namespace e2e
