#pragma once
// Fixture databases for the mesh tests and readable views of the meshes built
// from them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numeric>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "MeshDatabase.h"
#include "core/GridProxy.h"
#include "support/D3plotWriter.h"

namespace meshtest {

using WordSizes = testing::Types<std::integral_constant<int, 4>, std::integral_constant<int, 8>>;

// Eight corners of a unit cube (nodes 1 to 8) and two further nodes.
inline std::vector<std::array<double, 3>> cubeNodes() {
  return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1},
          {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {2, 0, 0}, {2, 1, 0}};
}

// Arbitrary-numbering section with sequential user ids and the given part ids.
inline fixture::Narbs narbsFor(const fixture::Model& m, std::vector<std::int64_t> nsrmu) {
  const auto ids = [](std::size_t n, std::int64_t first) {
    std::vector<std::int64_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
  };
  fixture::Narbs n;
  n.nusern = ids(m.nodes.size(), 1001);
  n.nuserh = ids(m.solids.size(), 2001);
  n.nuserb = ids(m.beams.size(), 3001);
  n.nusers = ids(m.shells.size(), 4001);
  n.nusert = ids(m.thickShells.size(), 5001);
  n.nsrmu = std::move(nsrmu);
  return n;
}

// One written fixture database, opened as the driver opens it.
class Written {
 public:
  explicit Written(const fixture::D3plotWriter& w) : root_(w.write(dir_.path() / "d3plot").files.at(0)) {}
  const std::filesystem::path& root() const { return root_; }

 private:
  fixture::TempDir dir_;
  std::filesystem::path root_;
};

inline std::vector<std::int64_t> listOf(NodeMapView::Span<std::int64_t> s) { return {s.begin(), s.end()}; }

// A cell with its d3plot node numbers.
struct Cell {
  ElementType type;
  std::vector<std::int64_t> nodes;
  bool operator==(const Cell& o) const { return type == o.type && nodes == o.nodes; }
};

inline std::ostream& operator<<(std::ostream& os, const Cell& c) {
  os << c.type << " [";
  for (auto n : c.nodes) os << " " << n;
  return os << " ]";
}

// The cells of mesh d, after checking the view's layout against its node map
// and every node's coordinates against `nodes` (the model's, by node number).
inline std::vector<Cell> cellsOf(const app::Grids& grids, std::uint64_t d,
                                 const std::vector<std::array<double, 3>>& nodes) {
  const GridProxy p = grids.proxy(d);
  const NodeMapView map = grids.nodeMapper().view(d);
  EXPECT_EQ(p.dimMesh, d);
  EXPECT_EQ(p.dimWorld, 3u);
  EXPECT_EQ(p.numNodes, map.nodes().size());
  for (std::uint64_t k = 0; k < p.numNodes; ++k)
    for (std::uint64_t c = 0; c < 3; ++c)
      EXPECT_EQ(p.coordinates[k * 3 + c], nodes.at(static_cast<std::size_t>(map.nodeNumber(k) - 1))[c])
          << "local node " << k;
  std::vector<Cell> cells;
  std::uint64_t address = 0;
  for (std::uint64_t i = 0; i < p.numEntities; ++i) {
    EXPECT_EQ(p.addresses[i], address) << "cell " << i;
    Cell cell{p.elementTypes[i], {}};
    for (std::uint64_t local : korvel::grid::proxy::entityNodes(i, p)) {
      EXPECT_LT(local, p.numNodes);
      cell.nodes.push_back(map.nodeNumber(local));
    }
    address += cell.nodes.size();
    cells.push_back(std::move(cell));
  }
  return cells;
}

}  // namespace meshtest
