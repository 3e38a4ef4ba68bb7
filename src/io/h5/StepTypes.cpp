/*
 * Keeps the type of each step in runs of evenly spaced steps. A step past the last one extends the
 * last run or opens a new one, while any other step makes set rebuild them all. Lookup relies on
 * the runs staying sorted and disjoint.
 */
#include "io/h5/StepTypes.h"

#include <algorithm>
#include <utility>

namespace korvelqd::io::h5 {

void StepTypes::append_(std::uint64_t step, hid_t type) {
  if (!runs_.empty()) {
    Run& run = runs_.back();
    // A lone step has no spacing yet, so the next step of its type sets it: 0 then 10 gives stride
    // 10.
    if (run.type == type && run.count == 1) {
      run.stride = step - run.first;
      run.count = 2;
      return;
    }
    if (run.type == type && step - run.last() == run.stride) {
      ++run.count;
      return;
    }
  }
  runs_.push_back(Run{step, 1, 1, type});
}

void StepTypes::set(std::uint64_t step, hid_t type) {
  if (runs_.empty() || step > runs_.back().last()) return append_(step, type);
  // A step out of order: the steps are laid out again with it.
  std::vector<std::pair<std::uint64_t, hid_t>> steps;
  for (const Run& run : runs_)
    for (std::uint64_t k = 0; k < run.count; ++k) steps.emplace_back(run.first + run.stride * k, run.type);
  const auto at = std::lower_bound(steps.begin(), steps.end(), step,
                                   [](const auto& entry, std::uint64_t s) { return entry.first < s; });
  if (at != steps.end() && at->first == step)
    at->second = type;
  else
    steps.insert(at, {step, type});
  runs_.clear();
  for (const auto& [s, t] : steps) append_(s, t);
}

std::optional<hid_t> StepTypes::at(std::uint64_t step) const {
  const auto after = std::upper_bound(runs_.begin(), runs_.end(), step,
                                      [](std::uint64_t s, const Run& run) { return s < run.first; });
  if (after == runs_.begin()) return std::nullopt;
  const Run& run = *std::prev(after);
  const std::uint64_t offset = step - run.first;
  // The stride is never 0, as append_ gets only rising steps. With 0, 10, 20 held, 15 fails the
  // remainder and 30 the count.
  if (offset % run.stride != 0 || offset / run.stride >= run.count) return std::nullopt;
  return run.type;
}

}  // namespace korvelqd::io::h5
