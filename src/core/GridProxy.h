#pragma once
// Read-only view of one mesh; the arrays belong to the mesh's owner.
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "core/ElementType.h"

struct GridProxy {
  std::uint64_t dimWorld = 0;     // coordinate components per node
  std::uint64_t dimMesh = 0;      // topological dimension of the cells
  std::uint64_t numEntities = 0;  // cells
  std::uint64_t numNodes = 0;     // nodes, numbered locally from 0
  const double* coordinates = nullptr;                    // numNodes * dimWorld
  const qdcore::grid::ElementType* elementTypes = nullptr;  // one per cell
  const std::uint64_t* addresses = nullptr;               // first node of each cell
  const std::uint64_t* connectivity = nullptr;            // local node indices, cell after cell
};

namespace korvel::grid::proxy {

// A non-owning range [first, last) into one array of a view.
template <class T>
class Range {
 public:
  constexpr Range(const T* first, const T* last) : first_(first), last_(last) {}
  constexpr const T* begin() const { return first_; }
  constexpr const T* end() const { return last_; }
  constexpr std::uint64_t size() const { return static_cast<std::uint64_t>(last_ - first_); }
  constexpr const T& operator[](std::uint64_t i) const { return first_[i]; }

 private:
  const T* first_;
  const T* last_;
};

inline bool isEmpty(const GridProxy& p) { return p.numEntities == 0; }

// The element type of entity i; i is not checked.
inline qdcore::grid::ElementType elementType(std::uint64_t i, const GridProxy& p) {
  return p.elementTypes[i];
}

// The local node indices of entity i; i is not checked.
inline Range<std::uint64_t> entityNodes(std::uint64_t i, const GridProxy& p) {
  const std::uint64_t* first = p.connectivity + p.addresses[i];
  return {first, first + qdcore::grid::numElementNodes(p.elementTypes[i])};
}

// The dimWorld coordinates of node i; i is not checked.
inline Range<double> nodeCoordinates(std::uint64_t i, const GridProxy& p) {
  const double* first = p.coordinates + i * p.dimWorld;
  return {first, first + p.dimWorld};
}

// Sum of the node counts of all entities.
std::uint64_t connectivitySize(const GridProxy& p);

// Approximation order of the entities: 0 for an empty view; mixed orders throw.
std::int64_t approxOrder(const GridProxy& p);

// A view together with its own copies of the arrays it points into.
class GridCopy {
 public:
  GridCopy() = default;
  GridCopy(const GridCopy&) = delete;
  GridCopy& operator=(const GridCopy&) = delete;
  const GridProxy& proxy() const { return proxy_; }

 private:
  void point_();
  friend void clone(const GridProxy&, std::unique_ptr<GridCopy>&);
  friend std::unique_ptr<GridCopy> compact_(const GridProxy&);

  std::vector<double> coordinates_;
  std::vector<qdcore::grid::ElementType> types_;
  std::vector<std::uint64_t> addresses_;
  std::vector<std::uint64_t> connectivity_;
  GridProxy proxy_;
};

// A copy of the view's arrays (connectivity up to the last entity's nodes)
// into `out`, replacing what it held; release() frees it.
void clone(const GridProxy& p, std::unique_ptr<GridCopy>& out);
void release(std::unique_ptr<GridCopy>& out);

// A copy restricted to the nodes the entities use, renumbered in ascending
// order, with addresses counted from the first entity's; null when every node
// is used.
std::unique_ptr<GridCopy> compact_(const GridProxy& p);

}  // namespace korvel::grid::proxy

// Diagnostic listing of a view: counts, approximation order, address, then
// coordinates, element types, addresses and connectivity.
std::ostream& operator<<(std::ostream& os, const GridProxy& p);
