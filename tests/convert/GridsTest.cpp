// Meshes per dimension from fixture databases in both word sizes.
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ErrorText.h"
#include "D3plotMeshes.h"

using testsupport::errorOf;
using meshtest::Cell;
using meshtest::cellsOf;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using ET = qdcore::grid::ElementType;

namespace {

// Runs each test once per word size in meshtest::WordSizes. A test fills `w.model` and then calls
// open() for the finished meshes, or buildError() for the message of a failed build. Both write
// `w` as it stands at the call, so later changes to the model need another call. Expected cells
// are given in the model's node numbers, which start at 1.
template <class T>
class GridsFixture : public testing::Test {
 protected:
  GridsFixture() { w.model.titles.header("mesh"); }

  fixture::D3plotWriter w{T::value};

  // Builds the meshes of `w`.
  struct Opened {
    // Members are built in the order of their declaration, and the meshes need that order: the
    // files must be written before the readers open them, and the readers must exist before Grids
    // takes its input from them.
    explicit Opened(const fixture::D3plotWriter& w) : written(w), readers(written.root()),
        grids(readers.parser.header(), readers.grid, readers.tet10, readers.des) {}
    meshtest::Written written;
    meshtest::Readers readers;
    app::Grids grids;
  };
  // The object is built in place on the heap because Readers binds references to parts of its own
  // database, and copying or moving it would not rebind them.
  std::unique_ptr<Opened> open() const { return std::make_unique<Opened>(w); }

  // The error of building the meshes of `w`.
  std::string buildError() const {
    const meshtest::Written written(w);
    const meshtest::Readers r(written.root());
    // Only the Grids constructor runs under errorOf. An exception while writing or reading the
    // database escapes and fails the test instead of passing for a build error.
    return errorOf([&] { app::Grids(r.parser.header(), r.grid, r.tet10, r.des); });
  }
};
TYPED_TEST_SUITE(GridsFixture, meshtest::WordSizes);

struct SolidCase {
  const char* shape;
  std::array<std::int64_t, 8> nodes;
  std::int64_t material;
  Cell cell;
};

}  // namespace

// Every degenerate shape of an 8-node solid, then a thick shell.
TYPED_TEST(GridsFixture, SolidShapesAndNodeOrder) {
  // Repeated node words choose the shape. Words 4 to 8 all equal give a tetrahedron of words 1, 2,
  // 3 and 5. Equal pairs 5-6 and 7-8 give a prism in the word order 1, 2, 5, 4, 3, 8, and the
  // pyramid takes the same path, so its node 5 occurs twice. Words 4 and 5 alone being equal is
  // not enough to leave Hexa8.
  const SolidCase cases[] = {
      {"tetra", {1, 2, 3, 5, 5, 5, 5, 5}, 3, {ET::Tetra4, {1, 2, 3, 5}}},
      {"pyramid", {1, 2, 3, 4, 5, 5, 5, 5}, 1, {ET::Prism6, {1, 2, 5, 4, 3, 5}}},
      {"wedge", {1, 2, 3, 4, 5, 5, 8, 8}, 3, {ET::Prism6, {1, 2, 5, 4, 3, 8}}},
      {"hexa", {1, 2, 3, 4, 5, 6, 7, 8}, 2, {ET::Hexa8, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"node 4 = node 5 only", {1, 2, 3, 4, 4, 6, 7, 8}, 7, {ET::Hexa8, {1, 2, 3, 4, 4, 6, 7, 8}}},
  };
  this->w.model.nodes = meshtest::cubeNodes();
  std::vector<Cell> expected;
  for (const SolidCase& c : cases) {
    this->w.model.solids.push_back({c.nodes, c.material});
    expected.push_back(c.cell);
  }
  // Nodes 9 and 10 each occur twice here, but not in the pairs that mark a degenerate shape, so
  // the cell stays a hexahedron. Thick shells follow the solids in cell order.
  this->w.model.thickShells = {{{2, 9, 10, 3, 6, 9, 10, 7}, 5}};
  expected.push_back({ET::Hexa8, {2, 9, 10, 3, 6, 9, 10, 7}});

  const auto o = this->open();
  const app::Grids& g = o->grids;
  ASSERT_TRUE(g.hasDim(3));
  EXPECT_THAT(cellsOf(g, 3, this->w.model.nodes), ElementsAreArray(expected));
  const GridProxy p = g.proxy(3);
  EXPECT_EQ(p.numNodes, 10u);
  // Each address is the start of a cell in the connectivity. The sizes 4, 6, 6, 8, 8 and 8 put the
  // starts at 0, 4, 10, 16, 24 and 32.
  EXPECT_THAT(std::vector<std::uint64_t>(p.addresses, p.addresses + p.numEntities),
              ElementsAre(0, 4, 10, 16, 24, 32));
  // Materials per cell keep the cell order, with the thick shell's 5 last. The list per dimension
  // below is sorted and free of repeats, so six cells yield five materials.
  EXPECT_THAT(*g.cellMaterials(3), ElementsAre(3, 1, 3, 2, 7, 5));
  EXPECT_THAT(*g.materials(3), ElementsAre(1, 2, 3, 5, 7));
  // The list must hold no spare storage: room for all six cells would show as a capacity above 5.
  EXPECT_EQ(g.materials(3)->capacity(), 5u);
  EXPECT_EQ(g.numMaterials(3), 5u);
  EXPECT_EQ(g.numAllMaterials(), 5u);
  // A valid dimension without cells answers with an empty result or 0 and does not throw.
  for (std::uint64_t d : {0, 1, 2}) {
    EXPECT_FALSE(g.hasDim(d));
    EXPECT_FALSE(g.cellMaterials(d));
    EXPECT_EQ(g.numMaterials(d), 0u);
  }
  EXPECT_FALSE(g.beamData());
}

// VTK's wedge: the normal of the first triangle points away from the second.
TYPED_TEST(GridsFixture, WedgesAreOrientedForVtk) {
  // Nodes 1 to 4 form the square at z = 0, and nodes 5 and 6 form the ridge above it. Words 5-6
  // and 7-8 are equal pairs, so the solid becomes the prism 1, 2, 5, 4, 3, 6 with the triangles
  // 1-2-5 and 4-3-6.
  this->w.model.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0, 1}, {0.5, 1, 1}};
  this->w.model.solids = {{{1, 2, 3, 4, 5, 5, 6, 6}, 1}};
  const auto o = this->open();
  const GridProxy p = o->grids.proxy(3);
  ASSERT_EQ(p.numEntities, 1u);
  ASSERT_EQ(p.elementTypes[0], ET::Prism6);
  // These are indices into the mesh's own coordinates, three doubles per node, not node numbers of
  // the model.
  const auto nodes = korvel::grid::proxy::entityNodes(0, p);
  std::array<std::array<double, 3>, 6> x{};
  for (int k = 0; k < 6; ++k)
    for (int c = 0; c < 3; ++c) x[k][c] = p.coordinates[nodes[k] * 3 + c];
  const auto sub = [](const auto& a, const auto& b) { return std::array<double, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
  const auto e1 = sub(x[1], x[0]);
  const auto e2 = sub(x[2], x[0]);
  const std::array<double, 3> normal{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                     e1[0] * e2[1] - e1[1] * e2[0]};
  std::array<double, 3> toTop{};
  // Vector from the first node to the centre of the second triangle, here (0.5, 1, 1/3). The
  // normal is (1, 0, 0) x (0.5, 0, 1) = (0, -1, 0), so the product is -1. Swapping two nodes of
  // the first triangle would turn the sign.
  for (int c = 0; c < 3; ++c) toTop[c] = (x[3][c] + x[4][c] + x[5][c]) / 3.0 - x[0][c];
  EXPECT_LT(normal[0] * toTop[0] + normal[1] * toTop[1] + normal[2] * toTop[2], 0.0);
}

TYPED_TEST(GridsFixture, TenNodeTetrahedra) {
  this->w.model.nodes = meshtest::cubeNodes();
  this->w.model.nodes.push_back({3, 0, 0});
  this->w.model.solids = {{{1, 2, 3, 4, 5, 6, 7, 8}, 1},
                          {{1, 2, 3, 4, 4, 4, 4, 4}, 2},
                          {{1, 2, 3, 4, 5, 6, 7, 8}, 1},
                          {{1, 2, 3, 4, 5, 6, 7, 8}, 1}};
  // One pair of extra nodes per solid, in the order of the solids; thick shells have none. The
  // first solid becomes a Tetra10 of its words 1 to 7, extra 2, word 8 and extra 1, which gives 7,
  // 10, 8, 9 at the end. The other pairs each repeat a node and leave the solid to the 8-node
  // rules.
  this->w.model.tet10 = {{9, 10}, {4, 4}, {8, 9}, {9, 9}};
  this->w.model.thickShells = {{{1, 2, 3, 4, 5, 6, 7, 8}, 4}};
  const auto o = this->open();
  ASSERT_TRUE(o->readers.tet10);
  EXPECT_THAT(cellsOf(o->grids, 3, this->w.model.nodes),
              ElementsAre(Cell{ET::Tetra10, {1, 2, 3, 4, 5, 6, 7, 10, 8, 9}},  //
                          Cell{ET::Tetra4, {1, 2, 3, 4}},                       // extras repeat node 8
                          Cell{ET::Hexa8, {1, 2, 3, 4, 5, 6, 7, 8}},            // extra 1 = node 8
                          Cell{ET::Hexa8, {1, 2, 3, 4, 5, 6, 7, 8}},            // equal extras
                          Cell{ET::Hexa8, {1, 2, 3, 4, 5, 6, 7, 8}}));          // thick shell
  EXPECT_THAT(*o->grids.cellMaterials(3), ElementsAre(1, 2, 1, 1, 4));
  EXPECT_EQ(o->grids.proxy(3).numNodes, 10u);  // node 11 is used by nothing
}

TYPED_TEST(GridsFixture, ExtraNodePairsMustMatchTheSolids) {
  this->w.model.nodes = meshtest::cubeNodes();
  this->w.model.solids = {{{1, 2, 3, 4, 5, 6, 7, 8}, 1}};
  this->w.model.tet10 = {{9, 10}};
  // Each database is consistent in itself, one with a single solid and pair, the other with two of
  // both. The mismatch arises only below, where the solids of the first meet the pairs of the
  // second.
  fixture::D3plotWriter two = this->w;
  two.model.solids.push_back(two.model.solids[0]);
  two.model.tet10.push_back({9, 10});
  const meshtest::Written one(this->w), other(two);
  const meshtest::Readers a(one.root()), b(other.root());
  EXPECT_EQ(errorOf([&] { app::GridTraits::connectivity(a.grid, *b.tet10); }),
            "(EE) GridTraits::connectivity::numTet10 != numNEL8");
  // The constructor passes on the same message as the direct call, without text of its own.
  EXPECT_EQ(errorOf([&] { app::Grids(a.parser.header(), a.grid, b.tet10, a.des); }),
            "(EE) GridTraits::connectivity::numTet10 != numNEL8");
}

// Without solids, the thick shells alone are the cells of dimension 3.
TYPED_TEST(GridsFixture, ThickShellsAloneMakeTheSolidMesh) {
  this->w.model.nodes = meshtest::cubeNodes();
  // The second element has the equal pairs 5-5 and 8-8, which shows that thick shells go through
  // the same shape rules as solids.
  this->w.model.thickShells = {{{2, 9, 10, 3, 6, 9, 10, 7}, 5}, {{1, 2, 3, 4, 5, 5, 8, 8}, 6}};
  const auto o = this->open();
  EXPECT_THAT(cellsOf(o->grids, 3, this->w.model.nodes),
              ElementsAre(Cell{ET::Hexa8, {2, 9, 10, 3, 6, 9, 10, 7}}, Cell{ET::Prism6, {1, 2, 5, 4, 3, 8}}));
  EXPECT_THAT(*o->grids.cellMaterials(3), ElementsAre(5, 6));
  EXPECT_EQ(o->grids.proxy(3).numNodes, 10u);
}

TYPED_TEST(GridsFixture, ShellsAndTheirNodes) {
  this->w.model.nodes = meshtest::cubeNodes();
  // A fourth node equal to the third makes a triangle. Both shells have material 4, so the
  // material list has one entry.
  this->w.model.shells = {{{9, 2, 3, 3}, 4}, {{2, 9, 10, 3}, 4}};
  const auto o = this->open();
  EXPECT_THAT(cellsOf(o->grids, 2, this->w.model.nodes),
              ElementsAre(Cell{ET::Tria3, {9, 2, 3}}, Cell{ET::Quad4, {2, 9, 10, 3}}));
  EXPECT_THAT(meshtest::listOf(o->grids.nodeMapper().view(2).nodes()), ElementsAre(2, 3, 9, 10));
  EXPECT_THAT(*o->grids.materials(2), ElementsAre(4));
  EXPECT_FALSE(o->grids.hasDim(3));
}

TYPED_TEST(GridsFixture, BeamsAndTheirRecord) {
  this->w.model.nodes = {{0, 0, 0}, {2, 0, 0}, {0, 3, 4}, {9, 9, 9}};
  // A record holds two end nodes, the orientation node, two packed words and the material. Word 4
  // divided by 64 is the divisor of the width and its low six bits are the type: 6403 = 64 * 100 +
  // 3. Word 5 is the divisor of the height.
  this->w.model.beams = {
      {1, 2, 4, 6403, 0, 4},              // width 100 * 2 / 100, type 3
      {1, 3, 1000000000, 0, 50, 2},       // height 100 * 5 / 50
      {3, 2, -5, 64 * 8 + 63, -20, 4},    // negative orientation node
      {2, 3, 999999999, -64, 0, 1},       // word 4 shifted: -1, taken unsigned
  };
  const auto o = this->open();
  const app::Grids& g = o->grids;
  EXPECT_THAT(cellsOf(g, 1, this->w.model.nodes),
              ElementsAre(Cell{ET::Segment2, {1, 2}}, Cell{ET::Segment2, {1, 3}}, Cell{ET::Segment2, {3, 2}},
                          Cell{ET::Segment2, {2, 3}}));
  // Orientation nodes are no mesh nodes.
  EXPECT_THAT(meshtest::listOf(g.nodeMapper().view(1).nodes()), ElementsAre(1, 2, 3));
  EXPECT_THAT(*g.cellMaterials(1), ElementsAre(4, 2, 4, 1));
  EXPECT_THAT(*g.materials(1), ElementsAre(1, 2, 4));
  ASSERT_TRUE(g.beamData());
  const app::BeamData& b = *g.beamData();
  // Length between nodes 3 and 2, whose coordinates differ by 2, 3 and 4. ElementsAre compares
  // doubles exactly, so the expected values below must keep this order of operations.
  const double l3 = std::sqrt(4.0 + 9.0 + 16.0);
  EXPECT_THAT(b.length, ElementsAre(2.0, 5.0, l3, l3));
  // A divisor of 0 gives a width or height of 0.0 instead of a division by zero, while a negative
  // height word keeps its sign.
  EXPECT_THAT(b.width, ElementsAre(2.0, 0.0, 100.0 * l3 / 8, 100.0 * l3 / 18446744073709551615.0));
  EXPECT_THAT(b.height, ElementsAre(0.0, 10.0, -100.0 * l3 / 20, 0.0));
  EXPECT_THAT(b.type, ElementsAre(3, 0, 63, 0));
  EXPECT_THAT(b.matid, ElementsAre(4, 2, 4, 1));
  // The negative node -5 comes out as 1000000000, whereas 999999999 and 1000000000 pass unchanged.
  EXPECT_THAT(b.orientationNode, ElementsAre(4, 1000000000, 1000000000, 999999999));
}

TYPED_TEST(GridsFixture, ParticlesAreCellsOfTheirNodes) {
  this->w.model.nodes = meshtest::cubeNodes();
  // Two particles share node 7 and still make two cells, since only the node list drops repeats,
  // not the cells.
  this->w.model.des = fixture::Des::single({{7, 70, 0.5, 2.0, 0.25}, {3, 30, 0.5, 2.0, 0.25}, {7, 70, 1, 1, 1}},
                                           {{2, "V"}});
  const auto o = this->open();
  EXPECT_THAT(cellsOf(o->grids, 0, this->w.model.nodes),
              ElementsAre(Cell{ET::Point, {7}}, Cell{ET::Point, {3}}, Cell{ET::Point, {7}}));
  EXPECT_THAT(*o->grids.cellMaterials(0), ElementsAre(70, 30, 70));
  EXPECT_THAT(*o->grids.materials(0), ElementsAre(30, 70));
}

TYPED_TEST(GridsFixture, MeshesOfEveryDimensionInOneModel) {
  this->w.model.nodes = meshtest::cubeNodes();
  this->w.model.solids = {{{1, 2, 3, 4, 5, 6, 7, 8}, 1}};
  this->w.model.beams = {{9, 10, 1, 0, 0, 3}};
  // Both shells use the same three nodes and differ only in material, so the dimension has three
  // nodes but two materials.
  this->w.model.shells = {{{1, 2, 9, 9}, 2}, {{1, 2, 9, 9}, std::int64_t{-1}}};
  this->w.model.des = fixture::Des::single({{10, 4, 1, 1, 1}}, {{2, "V"}});
  const auto o = this->open();
  const app::Grids& g = o->grids;
  for (std::uint64_t d = 0; d < 4; ++d) EXPECT_TRUE(g.hasDim(d)) << d;
  EXPECT_EQ(g.proxy(3).numNodes, 8u);
  EXPECT_EQ(g.proxy(2).numNodes, 3u);
  EXPECT_EQ(g.proxy(1).numNodes, 2u);
  EXPECT_EQ(g.proxy(0).numNodes, 1u);
  // A negative material word sorts after every other as an unsigned number.
  EXPECT_THAT(*g.materials(2), ElementsAre(2, static_cast<std::uint64_t>(-1)));
  // 1 + 2 + 1 + 1 over the four dimensions. The numbers 1, 2, -1, 3 and 4 are all different, so
  // this does not tell a sum per dimension from a count of distinct numbers.
  EXPECT_EQ(g.numAllMaterials(), 5u);
}

TYPED_TEST(GridsFixture, DimensionsOutsideZeroToThree) {
  this->w.model.nodes = meshtest::cubeNodes();
  this->w.model.shells = {{{1, 2, 3, 4}, 1}};
  const auto o = this->open();
  const app::Grids& g = o->grids;
  // Dimension 4 is an error in each accessor, unlike a valid dimension that merely has no cells.
  EXPECT_THROW(g.hasDim(4), std::out_of_range);
  EXPECT_THROW(g.proxy(4), std::out_of_range);
  EXPECT_THROW(g.cellMaterials(4), std::out_of_range);
  EXPECT_THROW(g.materials(4), std::out_of_range);
  EXPECT_THROW(g.numMaterials(4), std::out_of_range);
  // A dimension without mesh has an empty view.
  const GridProxy p = g.proxy(3);
  EXPECT_EQ(p.dimMesh, 3u);
  EXPECT_EQ(p.numEntities, 0u);
  EXPECT_EQ(p.numNodes, 0u);
  EXPECT_EQ(p.coordinates, nullptr);
  EXPECT_EQ(p.elementTypes, nullptr);
  EXPECT_EQ(p.addresses, nullptr);
  EXPECT_EQ(p.connectivity, nullptr);
}

// Node words of particles are not checked by their reader: 0 and numbers past
// the node count end the build instead of becoming indices.
TYPED_TEST(GridsFixture, ParticleNodesOutsideTheModel) {
  this->w.model.nodes = meshtest::cubeNodes();
  this->w.model.des = fixture::Des::single({{2, 1, 1, 1, 1}, {0, 1, 1, 1, 1}}, {{2, "V"}});
  // The mapper skips the 0 and still has node 2, so its map is filled. The fault shows only when
  // the cells are built, and the message counts cells and positions from 1.
  EXPECT_EQ(this->buildError(), "app::Grids::buildMesh_:cell 2 of dim 0 (Point) has no node at position 1");
  this->w.model.des = fixture::Des::single({{11, 1, 1, 1, 1}}, {{2, "V"}});
  EXPECT_THAT(this->buildError(), HasSubstr("Node number 11 out of range 1..10"));
  this->w.model.des = fixture::Des::single({{0, 1, 1, 1, 1}}, {{2, "V"}});
  // With 0 as the only node word nothing enters the map, so the build already stops at the view,
  // before any cell is looked at.
  EXPECT_EQ(this->buildError(), "app::NodeMapper::view:Maps are empty for refDim=0");
  this->w.model.des = fixture::Des::single({}, {{2, "V"}});
  // A particle section without particles ends in the same error as one without usable nodes.
  EXPECT_EQ(this->buildError(), "app::NodeMapper::view:Maps are empty for refDim=0");
}
