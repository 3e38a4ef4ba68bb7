#include "d3plot/ValuePool.h"

#include <algorithm>
#include <utility>

namespace d3plot::detail {

// A field that gives its values back to the pool when it is destroyed.
struct ValuePool::Returning : Field_<double> {
  Returning(Field_<double>&& field, std::weak_ptr<ValuePool> pool)
      : Field_<double>(std::move(field)), pool_(std::move(pool)) {}
  ~Returning() {
    if (const auto pool = pool_.lock()) pool->give_(data);
  }
  Returning(const Returning&) = delete;
  Returning& operator=(const Returning&) = delete;

  std::weak_ptr<ValuePool> pool_;
};

std::vector<double> ValuePool::take(std::size_t n) {
  std::vector<double> data;
  if (n > 0) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The smallest released array that holds n values without wasting more
    // than as much again.
    std::size_t best = free_.size();
    for (std::size_t i = 0; i < free_.size(); ++i) {
      const std::size_t c = free_[i].data.capacity();
      if (c >= n && c / 2 <= n && (best == free_.size() || c < free_[best].data.capacity())) best = i;
    }
    if (best != free_.size()) {
      data.swap(free_[best].data);
      std::swap(free_[best], free_.back());
      free_.pop_back();
    }
  }
  // A new array is mapped at once; shrinking a reused one writes nothing, and
  // only values beyond its old size are zeroed.
  if (data.capacity() < n) reserveData(data, n);
  data.resize(n);
  return data;
}

std::shared_ptr<Field_<double>> ValuePool::share(Field_<double>&& field) {
  std::weak_ptr<ValuePool> self = weak_from_this();
  if (self.expired()) return std::make_shared<Field_<double>>(std::move(field));  // not owned by a shared_ptr
  {
    // Room for every shared field's values, so that giving them back never allocates.
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.reserve(free_.size() + shared_ + 1);
  }
  auto shared = std::make_shared<Returning>(std::move(field), std::move(self));
  const std::lock_guard<std::mutex> lock(mutex_);
  ++shared_;
  return shared;
}

void ValuePool::give_(std::vector<double>& data) noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  --shared_;
  if (data.capacity() > 0) free_.push_back(Released{std::move(data), false});
}

void ValuePool::trim() {
  const std::lock_guard<std::mutex> lock(mutex_);
  free_.clear();  // keeps the room reserved for the shared fields
}

void ValuePool::trimUnused() {
  const std::lock_guard<std::mutex> lock(mutex_);
  free_.erase(std::remove_if(free_.begin(), free_.end(), [](const Released& r) { return r.spared; }),
              free_.end());
  for (Released& r : free_) r.spared = true;
}

std::size_t ValuePool::size() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return free_.size();
}

}  // namespace d3plot::detail
