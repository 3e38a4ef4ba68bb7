#pragma once
// Value arrays of the fields a state reader makes, recycled from one state to
// the next. Fresh memory is expensive to touch for the first time (every page
// faults in), and each state needs arrays of the same sizes as the one before,
// so the reader takes its arrays from the pool and the fields it shares give
// their arrays back when their last reference is released. A field that is
// still referenced keeps its array: only released arrays are reused.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "d3plot/State.h"

namespace d3plot::detail {

// Owned by a std::shared_ptr (std::make_shared): a shared field refers to its
// pool without owning it, and frees its values itself once the pool is gone.
class ValuePool : public std::enable_shared_from_this<ValuePool> {
 public:
  ValuePool() = default;
  ValuePool(const ValuePool&) = delete;
  ValuePool& operator=(const ValuePool&) = delete;

  // An array of n values whose contents are unspecified: the caller overwrites
  // every one. A released array of about that size is reused, else a new one
  // is made.
  std::vector<double> take(std::size_t n);

  // The field, shared so that its values come back to this pool when the last
  // reference is released.
  std::shared_ptr<Field_<double>> share(Field_<double>&& field);

  // Frees the released arrays that have not been taken again.
  void trim();
  // Frees the released arrays that no take has reused since the previous call
  // (those of a state read in parts, which the later parts may still take).
  void trimUnused();

  // Released arrays waiting to be taken.
  std::size_t size() const;

 private:
  struct Returning;
  void give_(std::vector<double>& data) noexcept;

  mutable std::mutex mutex_;  // fields may be released on any thread
  struct Released {
    std::vector<double> data;
    bool spared = false;  // left by one trimUnused already
  };
  std::vector<Released> free_;
  std::size_t shared_ = 0;  // shared fields alive; free_ has room for all of them
};

}  // namespace d3plot::detail
