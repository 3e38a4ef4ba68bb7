/*
 * Passes arrays around without copying them. The owner must outlive the view and must not
 * reallocate, or the pointer dangles.
 */
#pragma once
// Read-only view of a run of values owned elsewhere (pointer and count).
#include <cstddef>
#include <stdexcept>

namespace d3plot {

template <class T>
class ConstView {
 public:
  using value_type = T;
  using const_iterator = const T*;

  // Begins and ends at null, so a loop over it runs zero times.
  ConstView() = default;
  ConstView(const T* data, std::size_t size) : data_(data), size_(size) {}

  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  // Unchecked: i must be below size(); at() tests it.
  const T& operator[](std::size_t i) const { return data_[i]; }
  const T& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("d3plot::ConstView::at: index out of range");
    return data_[i];
  }

 private:
  const T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace d3plot
