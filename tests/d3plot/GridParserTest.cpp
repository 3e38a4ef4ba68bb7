// Geometry and 10-node tetrahedron readers against roots written by the fixture writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "d3plot/AddressHandler.h"
#include "d3plot/FileAccess.h"
#include "d3plot/FileHandler.h"
#include "d3plot/GridParser.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/NARBSData.h"
#include "d3plot/Tet10Parser.h"
#include "d3plot/Words.h"
#include "ExpectError.h"
#include "support/D3plotWriter.h"

namespace {

using fixture::Beam;
using fixture::Shell;
using fixture::Solid;
namespace cw = fixture::cw;
using Ints = std::vector<std::int64_t>;

// The readers a driver builds before the geometry.
struct Opened {
  explicit Opened(const std::filesystem::path& root)
      : hp(root), fh(root, hp.wordSize()), ah(hp.header(), hp.extraHeader(), hp.desHandler()) {}
  d3plot::HeaderParser hp;
  FileHandler fh;
  AddressHandler ah;
};

// Nine nodes, two solids, one thick shell, two beams and two shells.
fixture::D3plotWriter allClasses(int wordSize) {
  fixture::D3plotWriter w(wordSize);
  w.model.nodes = {{0, 0, 0}, {1.5, 0, 0}, {1.5, 1, 0}, {0, 1, 0}, {0, 0, 1},
                   {1, 0, 1}, {1, 1, 1},   {0, 1, 1},   {-0.25, 2e5, -3}};
  w.model.solids = {{{1, 2, 3, 4, 5, 6, 7, 8}, 1}, {{1, 2, 3, 4, 4, 4, 4, 4}, 1}};
  w.model.thickShells = {{{5, 6, 7, 8, 1, 2, 3, 9}, 2}};
  // Orientation node, words 4 and 5 and the material are kept as stored.
  w.model.beams = {{1, 9, 2, 6403, 0, 3}, {2, 3, 0, -1, 7, 3}};
  w.model.shells = {{{1, 2, 3, 3}, 4}, {{5, 6, 7, 8}, -1}};
  w.model.titles.parts({{1, "solids"}});
  return w;
}

template <class W>
class GridParserFixture : public testing::Test {
 protected:
  fixture::TempDir dir;
  std::filesystem::path root() const { return dir.path() / "d3plot"; }
};
using WordTypes = testing::Types<d3plot::Word4, d3plot::Word8>;
TYPED_TEST_SUITE(GridParserFixture, WordTypes);

TYPED_TEST(GridParserFixture, ReadsCoordinatesAndAllConnectivityAsStored) {
  allClasses(TypeParam::size).write(this->root());
  Opened o(this->root());
  const GridParser grid(o.fh, o.ah);

  EXPECT_EQ(grid.wordSize(), TypeParam::size);
  EXPECT_EQ(grid.numAllNodes(), 9);
  EXPECT_EQ(grid.coordinates(), (std::vector<double>{0, 0, 0, 1.5, 0, 0, 1.5, 1, 0, 0,   1,  0,    0, 0,
                                                     1, 1, 0, 1, 1,   1, 1, 0, 1, 1, -0.25, 2e5, -3}));
  EXPECT_EQ(grid.connectivityNEL8(), (Ints{1, 2, 3, 4, 5, 6, 7, 8, 1, 1, 2, 3, 4, 4, 4, 4, 4, 1}));
  EXPECT_EQ(grid.connectivityNELT(), (Ints{5, 6, 7, 8, 1, 2, 3, 9, 2}));
  EXPECT_EQ(grid.connectivityNEL2(), (Ints{1, 9, 2, 6403, 0, 3, 2, 3, 0, -1, 7, 3}));
  EXPECT_EQ(grid.connectivityNEL4(), (Ints{1, 2, 3, 3, 4, 5, 6, 7, 8, -1}));
}

TYPED_TEST(GridParserFixture, ClassesWithoutElementsAreEmptyAndTakeNoWords) {
  // Beams follow the solids directly when there are no thick shells.
  fixture::D3plotWriter w(TypeParam::size);
  w.model.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  w.model.solids = {{{1, 2, 3, 4, 4, 4, 4, 4}, 7}};
  w.model.beams = {{1, 2, 3, 0, 0, 8}, {3, 4, 1, 0, 0, 8}};
  w.write(this->root());
  Opened o(this->root());
  const GridParser grid(o.fh, o.ah);
  EXPECT_EQ(grid.connectivityNEL8(), (Ints{1, 2, 3, 4, 4, 4, 4, 4, 7}));
  EXPECT_TRUE(grid.connectivityNELT().empty());
  EXPECT_EQ(grid.connectivityNEL2(), (Ints{1, 2, 3, 0, 0, 8, 3, 4, 1, 0, 0, 8}));
  EXPECT_TRUE(grid.connectivityNEL4().empty());
}

TYPED_TEST(GridParserFixture, NoNodesNoElements) {
  fixture::D3plotWriter w(TypeParam::size);
  w.model.titles.header("empty");
  w.write(this->root());
  Opened o(this->root());
  const GridParser grid(o.fh, o.ah);
  EXPECT_TRUE(grid.coordinates().empty());
  EXPECT_EQ(grid.numAllNodes(), 0);
  EXPECT_TRUE(grid.connectivityNEL8().empty());
  EXPECT_TRUE(grid.connectivityNEL4().empty());
}

TYPED_TEST(GridParserFixture, TenNodeTetrahedraWithAndWithoutArbitraryNumbering) {
  for (bool narbs : {false, true}) {
    SCOPED_TRACE(narbs ? "with arbitrary numbering" : "without arbitrary numbering");
    fixture::D3plotWriter w(TypeParam::size);
    w.model.nodes.assign(12, {0, 0, 0});
    w.model.solids = {{{1, 2, 3, 4, 4, 4, 4, 4}, 1}, {{2, 3, 4, 5, 5, 5, 5, 5}, 1}, {{3, 4, 5, 6, 6, 6, 6, 6}, 2}};
    w.model.tet10 = {{7, 8}, {9, 10}, {11, 12}};
    w.model.shells = {{{1, 2, 3, 4}, 3}};
    if (narbs) {
      fixture::Narbs n;
      n.nusern = {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112};
      n.nuserh = {1, 2, 3};
      n.nusers = {4};
      n.nsrmu = {10, 20, 30};
      w.model.narbs = n;
    }
    w.write(this->root());
    Opened o(this->root());
    ASSERT_EQ(o.hp.header().NEL8, -3);
    const GridParser grid(o.fh, o.ah);
    EXPECT_EQ(grid.connectivityNEL8().size(), 27u);
    EXPECT_EQ(grid.connectivityNEL4(), (Ints{1, 2, 3, 4, 3}));

    std::unique_ptr<NARBSData> narbsData;
    if (narbs) narbsData = std::make_unique<NARBSData>(this->root(), o.ah);
    const d3plot::Tet10Parser tet10(this->root(), o.ah, narbsData.get());
    EXPECT_EQ(tet10.wordSize(), TypeParam::size);
    EXPECT_EQ(tet10.extraNodes(), (Ints{7, 8, 9, 10, 11, 12}));
  }
}

// Blocks of several reads: every word decoded in place, across the edges of
// the reads and in the last, partial one.
TYPED_TEST(GridParserFixture, BlocksLargerThanOneReadDecodeEveryWord) {
  const std::int64_t readWords = d3plot::kWordChunkBytes / TypeParam::size;
  const std::int64_t numNodes = readWords / 3 * 2 + 7;  // coordinates over two reads
  const std::int64_t numShells = readWords / 5 + 3;     // records over an edge
  fixture::D3plotWriter w(TypeParam::size);
  for (std::int64_t i = 0; i < numNodes; ++i)
    w.model.nodes.push_back({double(i), -0.5 * double(i), double(i % 97) + 0.25});
  for (std::int64_t e = 0; e < numShells; ++e) {
    const std::int64_t a = (e * 7) % numNodes + 1;
    w.model.shells.push_back({{a, numNodes - a + 1, e + 1, a}, e % 5 + 1});
  }
  w.write(this->root());
  Opened o(this->root());
  const GridParser grid(o.fh, o.ah);
  ASSERT_EQ(grid.numAllNodes(), numNodes);
  std::vector<double> coordinates;
  for (const auto& x : w.model.nodes) coordinates.insert(coordinates.end(), x.begin(), x.end());
  EXPECT_EQ(grid.coordinates(), coordinates);
  Ints records;
  for (const Shell& sh : w.model.shells) {
    records.insert(records.end(), sh.nodes.begin(), sh.nodes.end());
    records.push_back(sh.material);
  }
  EXPECT_EQ(grid.connectivityNEL4(), records);
  EXPECT_EQ(grid.connectivityNEL4().capacity(), records.size());
}

// Malformed geometry: every failure names the section, and the element for a
// bad node number.
TYPED_TEST(GridParserFixture, MalformedGeometryFailsWithItsText) {
  constexpr auto w = TypeParam::size;
  struct Case {
    const char* name;
    std::function<void(fixture::D3plotWriter&)> change;
    std::function<std::string(const fixture::Family&)> error;
  };
  auto fixed = [](std::string s) { return [s](const fixture::Family&) { return s; }; };
  // Word where each connectivity block of allClasses() starts.
  auto shellStart = [](const fixture::Family& f) { return f.gridOffset + 27 + 18 + 9 + 12; };
  auto fileWords = [](const fixture::Family& f) { return std::to_string(f.bytes[0].size() / f.wordSize); };
  const std::vector<Case> cases{
      {"NDIM 3", [](auto& wr) { wr.set(cw::NDIM, 3); },
       fixed("GridParser::readCoordinates_: NDIM = 3 is not available")},
      {"solid node 0", [](auto& wr) { wr.model.solids[1].nodes[6] = 0; },
       fixed("GridParser::readConnectivities_: solid connectivity: node number 0 of solid 2 is outside 1 to 9")},
      {"thick-shell node past NUMNP",
       [](auto& wr) { wr.model.thickShells[0].nodes[0] = 10; },
       fixed("GridParser::readConnectivities_: thick-shell connectivity: node number 10 of thick shell 1 is "
             "outside 1 to 9")},
      {"beam node negative", [](auto& wr) { wr.model.beams[1].n2 = -4; },
       fixed("GridParser::readConnectivities_: beam connectivity: node number -4 of beam 2 is outside 1 to 9")},
      {"shell node past NUMNP", [](auto& wr) { wr.model.shells[0].nodes[3] = 1000; },
       fixed("GridParser::readConnectivities_: shell connectivity: node number 1000 of shell 1 is outside 1 to "
             "9")},
      {"NELT negative", [](auto& wr) { wr.set(cw::NELT, -1); },
       fixed("AddressHandler::sizeConnectivityNELT:NELT = '-1' is negative")},
      {"NUMNP negative", [](auto& wr) { wr.set(cw::NUMNP, -5); },
       fixed("AddressHandler::sizeCoordinates:NUMNP = '-5' is negative")},
      {"NEL4 beyond the file", [](auto& wr) { wr.set(cw::NEL4, 1000000); },
       [=](const fixture::Family& f) {
         return "GridParser::readConnectivities_:File '" + f.files[0].string() +
                "' ends inside the shell connectivity (5000000 words from word " + std::to_string(shellStart(f)) +
                " needed, the file has " + fileWords(f) + " words)";
       }},
      {"NUMNP beyond the file", [](auto& wr) { wr.set(cw::NUMNP, 2000000000); },
       [=](const fixture::Family& f) {
         return "GridParser::readCoordinates_:File '" + f.files[0].string() +
                "' ends inside the node coordinates (6000000000 words from word " + std::to_string(f.gridOffset) +
                " needed, the file has " + fileWords(f) + " words)";
       }},
      {"SPH block", [](auto& wr) { wr.set(cw::NMSPH, 3); },
       fixed("AddressHandler::sizeNMSPH:Not fully implemented! SPH particles (NMSPH = 3) are not supported")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto wr = allClasses(w);
    c.change(wr);
    const auto family = wr.write(this->root());
    Opened o(this->root());
    expectRuntimeError([&] { GridParser(o.fh, o.ah); }, c.error(family));
  }
}

TYPED_TEST(GridParserFixture, ExtraNodeOutsideTheNodesFails) {
  fixture::D3plotWriter w(TypeParam::size);
  w.model.nodes.assign(5, {0, 0, 0});
  w.model.solids = {{{1, 2, 3, 4, 4, 4, 4, 4}, 1}, {{2, 3, 4, 5, 5, 5, 5, 5}, 1}};
  w.model.tet10 = {{1, 2}, {3, 0}};
  w.write(this->root());
  Opened o(this->root());
  expectRuntimeError([&] { d3plot::Tet10Parser(this->root(), o.ah, nullptr); },
              "d3plot::Tet10Parser::initialize_: 10-node tetrahedron extra nodes: node number 0 of 10-node "
              "tetrahedron 2 is outside 1 to 5");
}

TEST(GridParserLargeCounts, ProductsBeyondSixtyFourBitsFail) {
  fixture::TempDir dir;
  const auto root = dir.path() / "d3plot";
  struct Case {
    int word;
    std::int64_t value;
    std::string error;
  };
  const std::vector<Case> cases{
      {cw::NEL2, std::int64_t{1} << 62, "AddressHandler::sizeConnectivityNEL2:size exceeds the 64-bit range"},
      {cw::NUMNP, std::numeric_limits<std::int64_t>::max() / 2,
       "AddressHandler::sizeCoordinates:size exceeds the 64-bit range"},
      {cw::NEL8, std::numeric_limits<std::int64_t>::min(),
       "AddressHandler::sizeConnectivityNEL8:NEL8 = '-9223372036854775808' is negative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto w = allClasses(8);
    w.set(c.word, c.value);
    w.write(root);
    Opened o(root);
    expectRuntimeError([&] { GridParser(o.fh, o.ah); }, c.error);
  }
}

}  // namespace
