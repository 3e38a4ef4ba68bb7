/*
 * Collects cells in flat arrays and exposes them as a GridProxy of raw pointers, which stay valid
 * only while the Mesh lives and its vectors do not reallocate.
 */
#pragma once
// The arrays behind a GridProxy, built cell by cell.
#include <cstdint>
#include <vector>

#include "core/ElementType.h"
#include "core/GridProxy.h"

namespace iotest {

struct Mesh {
  std::uint64_t dimWorld = 3, dimMesh = 3;
  std::vector<double> coordinates;
  std::vector<qdcore::grid::ElementType> types;
  std::vector<std::uint64_t> addresses;
  std::vector<std::uint64_t> connectivity;

  Mesh& cell(qdcore::grid::ElementType t, std::vector<std::uint64_t> nodes) {
    types.push_back(t);
    // Taken before the nodes are appended, so it is the cell's start: the cells of beams() get 0,
    // 2 and 4.
    addresses.push_back(connectivity.size());
    connectivity.insert(connectivity.end(), nodes.begin(), nodes.end());
    return *this;
  }
  GridProxy proxy() const {
    // Without cells, even the point count is 0.
    if (types.empty())
      return GridProxy{dimWorld, dimMesh, 0, 0, nullptr, nullptr, nullptr, nullptr};
    return GridProxy{
        dimWorld,           dimMesh,      types.size(),     coordinates.size() / dimWorld,
        coordinates.data(), types.data(), addresses.data(), connectivity.data()};
  }
};

// Three beams on four nodes.
inline Mesh beams() {
  Mesh m;
  m.dimMesh = 1;
  // 12 coordinates over dimWorld 3 make 4 points.
  m.coordinates = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
  m.cell(qdcore::grid::ElementType::Segment2, {0, 1})
      .cell(qdcore::grid::ElementType::Segment2, {1, 2})
      .cell(qdcore::grid::ElementType::Segment2, {2, 3});
  return m;
}

}  // namespace iotest
