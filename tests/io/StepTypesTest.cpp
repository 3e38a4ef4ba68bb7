/*
 * Replays lists of (step, type) pairs into a StepTypes record and compares its answers from step 0
 * to 110 with a plain model that scans the same pairs. A record with nothing set must answer none
 * at both ends of the step range.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/h5/StepTypes.h"

namespace {

using korvelqd::io::h5::StepTypes;

// Types by step as they are set; the record must answer every step alike.
struct Case {
  std::string name;
  std::vector<std::pair<std::uint64_t, hid_t>> sets;  // in this order
};

// What the steps hold after `sets`: the last type set at each step.
std::optional<hid_t> expected(const Case& c, std::uint64_t step) {
  // Stays empty when no pair names the step. The scan runs to the end instead of stopping at the
  // first match, so a later set wins: in "a step set again" step 3 gives i, not d.
  std::optional<hid_t> type;
  for (const auto& [s, t] : c.sets)
    if (s == step) type = t;
  return type;
}

TEST(StepTypes, AnswersEveryStepAsSetAndNoneElsewhere) {
  const hid_t f = H5T_IEEE_F32LE;
  const hid_t d = H5T_IEEE_F64LE;
  const hid_t i = H5T_STD_I64LE;
  const std::vector<Case> cases = {
      {"consecutive", {{0, d}, {1, d}, {2, d}, {3, d}}},
      {"stride three from five", {{5, f}, {8, f}, {11, f}, {14, f}}},
      {"a step left out", {{0, d}, {1, d}, {3, d}, {4, d}, {5, d}}},
      {"the type changes", {{0, f}, {1, f}, {2, d}, {3, d}, {4, f}}},
      {"one step of another type amid a run", {{0, d}, {2, d}, {4, i}, {6, d}, {8, d}}},
      {"irregular gaps", {{1, d}, {2, d}, {7, d}, {9, d}, {100, d}}},
      {"steps out of order", {{10, d}, {2, d}, {6, d}, {4, f}, {0, d}, {8, d}}},
      {"a step set again", {{0, d}, {1, d}, {2, d}, {1, f}, {3, d}, {3, i}}},
      {"a step before every other", {{4, d}, {5, d}, {3, d}}},
  };
  for (const Case& c : cases) {
    StepTypes record;
    for (const auto& [step, type] : c.sets) record.set(step, type);
    // The largest step set is 100, so this range also asks inside the gaps and past the end.
    for (std::uint64_t step = 0; step <= 110; ++step)
      EXPECT_EQ(record.at(step), expected(c, step)) << c.name << ", step " << step;
  }
}

TEST(StepTypes, NothingSetHoldsNothing) {
  const StepTypes record;
  EXPECT_EQ(record.at(0), std::nullopt);
  EXPECT_EQ(record.at(UINT64_MAX), std::nullopt);
}

}  // namespace
