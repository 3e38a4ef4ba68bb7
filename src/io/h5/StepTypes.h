#pragma once
// The HDF5 type a field holds at each step that holds it, kept as runs of
// steps at a constant stride with one type: a few bytes per field however
// many steps there are, when the steps come in order.
#include <hdf5.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace korvelqd::io::h5 {

class StepTypes {
 public:
  // `type` at `step`, in place of what the step held.
  void set(std::uint64_t step, hid_t type);
  // The type at `step`; none for a step not set.
  std::optional<hid_t> at(std::uint64_t step) const;

 private:
  // Steps first, first + stride, ... (count of them), all of one type.
  struct Run {
    std::uint64_t first = 0;
    std::uint64_t stride = 1;
    std::uint64_t count = 1;
    hid_t type = H5I_INVALID_HID;
    std::uint64_t last() const { return first + stride * (count - 1); }
  };
  // Adds a step after every step held.
  void append_(std::uint64_t step, hid_t type);

  std::vector<Run> runs_;  // in increasing steps, disjoint
};

}  // namespace korvelqd::io::h5
