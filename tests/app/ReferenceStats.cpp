/*
 * Adds values into running statistics and compares them with a JSON entry, giving one text for
 * each figure that differs.
 */
#include "app/ReferenceStats.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace e2e {

void Stats::add(const double* values, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    sum += values[i];
    sumAbs += std::fabs(values[i]);
    // A NaN compares false and leaves min and max alone, but it turns the sum into NaN, which
    // sumMatches rejects.
    min = std::min(min, values[i]);
    max = std::max(max, values[i]);
  }
  count += n;
}

double sumTolerance(int wordSize) { return wordSize == 8 ? 1e-10 : 1e-6; }

bool sumMatches(double got, double expected, double sumAbs, double relTol) {
  // The second term carries sums that cancel: 1e6 and -1e6 give expected 0, so only 1e-12 * 2e6 =
  // 2e-6 is allowed.
  return std::fabs(got - expected) <= relTol * std::fabs(expected) + 1e-12 * sumAbs;
}

std::string text(double v) { return fmt::format("{}", v); }

std::vector<std::string> compareStats(const Stats& got, const nlohmann::json& entry, double relTol) {
  std::vector<std::string> problems;
  if (got.count == 0) {
    problems.push_back("no values");
    return problems;
  }
  const double sum = entry.at("sum").get<double>();
  const double min = entry.at("min").get<double>();
  const double max = entry.at("max").get<double>();
  if (!sumMatches(got.sum, sum, got.sumAbs, relTol))
    problems.push_back("sum " + text(got.sum) + ", expected " + text(sum));
  if (got.min != min) problems.push_back("min " + text(got.min) + ", expected " + text(min));
  if (got.max != max) problems.push_back("max " + text(got.max) + ", expected " + text(max));
  return problems;
}

}  // namespace e2e
