/*
 * Checks the owning copies of a grid and the text listing of a grid. Each test builds a small mesh
 * and hands its proxy, a view of plain arrays, to clone, to compact_ or to a stream. The two
 * copying calls give a GridCopy whose own proxy is then read back, while the source mesh may
 * change or go. The listing is compared piece by piece, in the order of its sections.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/MeshFixture.h"
#include "core/GridProxy.h"

namespace {

using iotest::Mesh;
using korvel::grid::proxy::GridCopy;
using qdcore::grid::ElementType;

// Gathers the node range of entity i into a vector, so that a test can compare it with a literal
// list.
std::vector<std::uint64_t> nodesOf(std::uint64_t i, const GridProxy& p) {
  const auto r = korvel::grid::proxy::entityNodes(i, p);
  return {r.begin(), r.end()};
}

TEST(GridProxyCopy, CloneOwnsItsArraysUntilReleased) {
  Mesh m = iotest::beams();
  m.connectivity.push_back(99);  // past the last entity: not copied
  std::unique_ptr<GridCopy> copy;
  korvel::grid::proxy::clone(m.proxy(), copy);
  ASSERT_TRUE(copy);
  // The source arrays are overwritten after the clone. A copy that still shared them would show -1
  // and 0 in the checks below.
  m.coordinates.assign(m.coordinates.size(), -1.0);
  m.connectivity.assign(m.connectivity.size(), 0);

  const GridProxy& p = copy->proxy();
  EXPECT_EQ(p.numEntities, 3u);
  EXPECT_EQ(p.numNodes, 4u);
  EXPECT_EQ(p.dimMesh, 1u);
  // Coordinates lie as x, y, z per node, so index 3 is the x of node 1.
  EXPECT_EQ(p.coordinates[3], 1.0);
  EXPECT_EQ(nodesOf(2, p), (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(p.addresses[2], 4u);

  // Releasing empties the caller's pointer. The proxy p describes arrays of the copy, so nothing
  // may read p after this.
  korvel::grid::proxy::release(copy);
  EXPECT_FALSE(copy);
}

TEST(GridProxyCopy, CompactKeepsOnlyUsedNodes) {
  // Six nodes, 1 and 4 unused; the entities start at address 2.
  Mesh m;
  // Node k sits at x = k, so the coordinates that remain tell which nodes were kept.
  for (int k = 0; k < 6; ++k) m.coordinates.insert(m.coordinates.end(), {k * 1.0, 0, 0});
  // These two words belong to no entity, and 7 is no node of this mesh. Compaction has to start at
  // the first address, not at the start of the array.
  m.connectivity = {7, 7};
  m.cell(ElementType::Tria3, {0, 2, 3}).cell(ElementType::Segment2, {5, 3});
  const std::unique_ptr<GridCopy> copy = korvel::grid::proxy::compact_(m.proxy());
  ASSERT_TRUE(copy);
  const GridProxy& p = copy->proxy();
  // Nodes 0, 2, 3 and 5 are used. They keep their order and become 0, 1, 2 and 3, so the segment
  // {5, 3} turns into {3, 2}.
  EXPECT_EQ(p.numNodes, 4u);
  EXPECT_EQ(std::vector<double>(p.coordinates, p.coordinates + 12),
            (std::vector<double>{0, 0, 0, 2, 0, 0, 3, 0, 0, 5, 0, 0}));
  // Addresses are rebased with the nodes: the triangle moves from 2 to 0 and the segment follows
  // at 3.
  EXPECT_EQ(p.addresses[0], 0u);
  EXPECT_EQ(p.addresses[1], 3u);
  EXPECT_EQ(nodesOf(0, p), (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(nodesOf(1, p), (std::vector<std::uint64_t>{3, 2}));

  // The result may be null, as for these two meshes, so a caller must test it before use.
  EXPECT_FALSE(korvel::grid::proxy::compact_(iotest::beams().proxy()));
  EXPECT_FALSE(korvel::grid::proxy::compact_(Mesh().proxy()));
}

TEST(GridProxyCopy, ListingShowsEverySection) {
  Mesh m;
  m.coordinates = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  m.cell(ElementType::Tetra4, {0, 1, 2, 3}).cell(ElementType::Point, {3});
  std::ostringstream os;
  os << m.proxy();  // mixed orders are listed, not refused
  const std::string text = os.str();
  std::size_t at = 0;
  // Each search starts where the previous part was found, so a section out of order fails although
  // its text is present.
  for (const char* part :
       {"GRID-INTERFACE:\n", "numEntities = 2", "numNodes    = 4", "approxOrder = mixed",
        "GRID-INTERFACE (MESH):\n", "  3: 0 0 1\n", "GRID-INTERFACE (ETYPES):\n",
        "  0: Tetra4\n  1: Point\n", "GRID-INTERFACE (ADDRESSES):\n", "  1: 4\n",
        "GRID-INTERFACE (CONNECTIVITY):\n", "  0: 0 1 2 3\n  1: 3\n"}) {
    const std::size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\n" << text;
    at = found;
  }
  // A grid without entities has order 0 in the listing, not "mixed".
  std::ostringstream empty;
  empty << Mesh().proxy();
  EXPECT_NE(empty.str().find("approxOrder = 0"), std::string::npos);
}

}  // namespace
