#pragma once
// Non-owning view of the node map of one mesh: the d3plot node numbers the mesh
// uses (ascending, from 1) out of the model's node count, and the local index
// of a node number (-1 for a node the mesh does not use).
#include <algorithm>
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
  // `nodes` ascending, each in 1 to `nodeCount`.
  NodeMapView(const std::int64_t* nodes, std::uint64_t numNodes, std::uint64_t nodeCount)
      : nodes_{nodes, numNodes}, nodeCount_(nodeCount) {}

  Span<std::int64_t> nodes() const { return nodes_; }
  // Node numbers run from 1 to nodeCount().
  std::uint64_t nodeCount() const { return nodeCount_; }

  // Node number of local index k.
  std::int64_t nodeNumber(std::uint64_t k) const {
    if (k >= nodes_.count)
      throw std::out_of_range("NodeMapView::nodeNumber: local index " + std::to_string(k) + " out of range");
    return nodes_.ptr[k];
  }
  // Local index of node number n, -1 when the mesh does not use it.
  std::int64_t localIndex(std::int64_t n) const {
    check_(n);
    const std::int64_t* at = std::lower_bound(nodes_.begin(), nodes_.end(), n);
    return at != nodes_.end() && *at == n ? at - nodes_.begin() : -1;
  }
  bool isUsed(std::int64_t n) const { return localIndex(n) != -1; }

 private:
  void check_(std::int64_t n) const {
    if (n < 1 || static_cast<std::uint64_t>(n) > nodeCount_)
      throw std::out_of_range("NodeMapView: node number " + std::to_string(n) + " out of range 1.." +
                              std::to_string(nodeCount_));
  }

  Span<std::int64_t> nodes_;
  std::uint64_t nodeCount_ = 0;
};
