#pragma once
// A reference to another object that holds the data; inactive until set.
#include <cstdint>
#include <stdexcept>

template <class T = std::uint64_t>
class Link {
 public:
  void to(T t) {
    if (active_) throw std::runtime_error("Link::to()::Target exists. Call reset() first.");
    target_ = t;
    active_ = true;
  }
  T target() const {
    if (!active_) throw std::runtime_error("Link::target(): Link is not active!");
    return target_;
  }
  void reset() { active_ = false; }
  bool active() const { return active_; }

 private:
  T target_{};
  bool active_ = false;
};
