#pragma once
// Non-owning view of the node map of one mesh: the d3plot node numbers the mesh
// uses (ascending, from 1) and the inverse map from node number to local index
// (-1 for a node the mesh does not use).
#include <cstdint>
#include <stdexcept>
#include <string>

class NodeMapView {
 public:
  template <class T>
  struct Span {
    const T* ptr = nullptr;
    std::uint64_t count = 0;
    const T* data() const { return ptr; }
    std::uint64_t size() const { return count; }
    bool empty() const { return count == 0; }
    const T* begin() const { return ptr; }
    const T* end() const { return ptr + count; }
    const T& operator[](std::uint64_t i) const { return ptr[i]; }
  };

  NodeMapView() = default;
  NodeMapView(const std::int64_t* nodes, std::uint64_t numNodes, const std::int64_t* inverse,
              std::uint64_t numInverse)
      : nodes_{nodes, numNodes}, inverse_{inverse, numInverse} {}

  Span<std::int64_t> nodes() const { return nodes_; }
  Span<std::int64_t> inverse() const { return inverse_; }

  // Node number of local index k.
  std::int64_t nodeNumber(std::uint64_t k) const {
    if (k >= nodes_.count)
      throw std::out_of_range("NodeMapView::nodeNumber: local index " + std::to_string(k) + " out of range");
    return nodes_.ptr[k];
  }
  // Local index of node number n, -1 when the mesh does not use it.
  std::int64_t localIndex(std::int64_t n) const { return inverse_.ptr[slot_(n)]; }
  bool isUsed(std::int64_t n) const { return localIndex(n) != -1; }

 private:
  std::uint64_t slot_(std::int64_t n) const {
    if (n < 1 || static_cast<std::uint64_t>(n) > inverse_.count)
      throw std::out_of_range("NodeMapView: node number " + std::to_string(n) + " out of range 1.." +
                              std::to_string(inverse_.count));
    return static_cast<std::uint64_t>(n - 1);
  }

  Span<std::int64_t> nodes_;
  Span<std::int64_t> inverse_;
};
