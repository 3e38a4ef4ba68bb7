// Section layout, arbitrary numbering and DES sections of whole roots written
// by the fixture writer, in both word sizes.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScratchFiles.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/DESGeometry.h"
#include "d3plot/DESHandler.h"
#include "d3plot/DESState.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/NARBSData.h"
#include "d3plot/Words.h"
#include "support/D3plotWriter.h"

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// A small model of every element class with two states.
fixture::D3plotWriter modelWriter(int wordSize) {
  fixture::D3plotWriter w(wordSize);
  auto& m = w.model;
  m.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  m.solids = {{{1, 2, 3, 4, 5, 6, 7, 8}, 1}};
  m.thickShells = {{{1, 2, 3, 4, 5, 6, 7, 8}, 2}};
  m.beams = {{1, 2, 3, 0, 0, 3}, {2, 3, 4, 0, 0, 3}};
  m.shells = {{{1, 2, 3, 4}, 4}, {{5, 6, 7, 8}, 4}, {{1, 2, 6, 5}, 4}};
  fixture::State s;
  s.globals.assign(7, 0.0);
  s.displacements.assign(8, {0, 0, 0});
  s.velocities.assign(8, {1, 1, 1});
  s.solids.assign(1, std::vector<double>(7, 1.0));
  s.thickShells.assign(1, std::vector<double>(5, 2.0));
  s.beams.assign(2, std::vector<double>(6, 3.0));
  s.shells.assign(3, std::vector<double>(4, 4.0));
  s.solidDeletion = {1};
  s.thickShellDeletion = {1};
  s.shellDeletion = {1, 1, 1};
  s.beamDeletion = {1, 0};
  w.states = {s, s};
  w.states[1].time = 1.0;
  return w;
}

struct Opened {
  explicit Opened(const std::filesystem::path& root)
      : parser(root), address(parser.header(), parser.extraHeader(), parser.desHandler()) {}
  d3plot::HeaderParser parser;
  AddressHandler address;
};

class SectionsFixture : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(WordSizes, SectionsFixture, testing::Values(4, 8));

}  // namespace

TEST_P(SectionsFixture, LayoutMatchesWrittenRoot) {
  for (bool longHeader : {false, true}) {
    fixture::D3plotWriter w = modelWriter(GetParam());
    fixture::Narbs narbs;
    narbs.longHeader = longHeader;
    narbs.nusern = {11, 12, 13, 14, 15, 16, 17, 18};
    narbs.nuserh = {100};
    narbs.nusert = {200};
    narbs.nuserb = {301, 302};
    narbs.nusers = {401, -402, 403};
    narbs.nsrmu = {1000, 2000, 3000, 4000};
    narbs.numrbs = 2;
    w.model.narbs = narbs;
    w.extra.emplace();
    fixture::TempDir dir;
    const fixture::Family f = w.write(dir.path() / "d3plot");

    const Opened o(f.files[0]);
    EXPECT_EQ(o.address.offsetGridSection(f.files[0]), f.gridOffset);
    EXPECT_EQ(o.address.offsetGridSection(f.files[0]) + o.address.sizeGridSection(), f.narbsOffset);
    EXPECT_EQ(o.address.sizeStateBlock(), f.stateWords);

    const NARBSData n(f.files[0], o.address);
    EXPECT_EQ(n.header().numEntries, longHeader ? 16 : 10);
    EXPECT_EQ(n.size(), o.parser.header().NARBS);
    EXPECT_EQ(o.address.sizeNARBS(n.header()), n.size());
    EXPECT_EQ(n.header().NUMRBS, longHeader ? 2 : 0);
    EXPECT_THAT(n.NUSERN(), ElementsAreArray(narbs.nusern));
    EXPECT_THAT(n.NUSERH(), ElementsAre(100));
    EXPECT_THAT(n.NUSERB(), ElementsAre(301, 302));
    EXPECT_THAT(n.NUSERS(), ElementsAre(401, -402, 403));
    EXPECT_THAT(n.NUSERT(), ElementsAre(200));
    EXPECT_THAT(n.NORDER(), ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(n.NSRMU(), ElementsAre(1000, 2000, 3000, 4000));
    EXPECT_THAT(n.NSRMP(), ElementsAre(1, 2, 3, 4));
  }
}

// Temperature and flux words (units digit of IT) and mass scaling (tens digit).
TEST_P(SectionsFixture, NodalWordsFollowTheDigitsOfIT) {
  struct Case {
    std::size_t thermalPerNode;
    bool massScaling;
    std::int64_t IT;
  } cases[] = {{0, false, 0}, {1, false, 1}, {4, false, 2}, {6, false, 3},
               {0, true, 10}, {1, true, 11}, {4, true, 12}, {6, true, 13}};
  for (const auto& c : cases) {
    fixture::D3plotWriter w = modelWriter(GetParam());
    for (auto& s : w.states) {
      // temperatures (1 or 3 per node), then the heat flux (3 per node)
      s.temperatures.assign(8 * (c.thermalPerNode == 6 ? 3 : c.thermalPerNode == 0 ? 0 : 1), 20.0);
      if (c.thermalPerNode >= 4) s.heatFlux.assign(8, {21.0, 22.0, 23.0});
      if (c.massScaling) s.massScaling.assign(8, 1.0);
    }
    fixture::TempDir dir;
    const fixture::Family f = w.write(dir.path() / "d3plot");
    const Opened o(f.files[0]);
    ASSERT_EQ(o.parser.header().IT, c.IT);
    EXPECT_EQ(o.address.sizeNND(), 8 * (6 + static_cast<std::int64_t>(c.thermalPerNode) + c.massScaling))
        << "IT " << c.IT;
    EXPECT_EQ(o.address.sizeStateBlock(), f.stateWords) << "IT " << c.IT;
  }
}

TEST_P(SectionsFixture, MaterialTypeBlockBeforeGeometry) {
  fixture::D3plotWriter w = modelWriter(GetParam());
  w.set(fixture::cw::NDIM, 5);
  w.insert(fixture::Spot::AfterControlWords, {4, 3, 1, 2, 3});
  fixture::TempDir dir;
  const fixture::Family f = w.write(dir.path() / "d3plot");
  const Opened o(f.files[0]);
  EXPECT_EQ(o.address.sizeMaterialTypes(f.files[0]), 5);
  EXPECT_EQ(o.address.offsetGridSection(f.files[0]), f.gridOffset);
  EXPECT_EQ(f.gridOffset, 64 + 5);
}

TEST_P(SectionsFixture, DiscreteElementsFromHeaderToState) {
  const int ws = GetParam();
  fixture::D3plotWriter w = modelWriter(ws);
  fixture::Narbs narbs;
  narbs.nusern = {1, 2, 3, 4, 5, 6, 7, 8};
  narbs.nsrmu = {7};
  w.model.narbs = narbs;
  w.model.des = fixture::Des::single({{7, 70, 0.5, 2.0, 0.25}, {8, 80, 0.75, 3.0, 0.5}},
                                     {{2, "VX"}, {1, "CONTACT"}, {2, "VZ"}});
  w.model.des->geometryValues = {std::int64_t{5}, std::int64_t{6}};
  for (auto& s : w.states) s.des = {1.5, std::int64_t{4}, -2.5, 3.5, std::int64_t{-9}, 4.5};
  fixture::TempDir dir;
  const fixture::Family f = w.write(dir.path() / "d3plot");

  const Opened o(f.files[0]);
  ASSERT_TRUE(o.parser.desHandler());
  const DESHandler& des = *o.parser.desHandler();
  EXPECT_EQ(o.address.offsetGridSection(f.files[0]), f.gridOffset);
  EXPECT_EQ(f.gridOffset, 64 + des.sizeNPEFG());
  EXPECT_EQ(o.address.sizeStateBlock(), f.stateWords);

  const NARBSData n(f.files[0], o.address);
  const std::int64_t offset =
      o.address.offsetGridSection(f.files[0]) + o.address.sizeGridSection() + o.address.sizeNARBS(n.header());
  const DESGeometryParser geometry(offset, f.files[0], o.address);
  EXPECT_EQ(geometry.words(), 2 + 2 + 10);
  ASSERT_EQ(geometry.data().size(), 2u);
  EXPECT_EQ(geometry.data()[1].node, 8);
  EXPECT_EQ(geometry.data()[1].partId, 80);
  EXPECT_EQ(geometry.data()[1].radius, 0.75);
  EXPECT_EQ(geometry.data()[1].mass, 3.0);
  EXPECT_EQ(geometry.data()[1].inertia, 0.5);
  const DESPersistentState persistent(geometry);
  EXPECT_THAT(persistent.partIds(), ElementsAre(70, 80));

  // The particle words are the last NDESE x NSEV words of a state.
  DESState state(ws, des.controlBlock(0));
  const auto& file = f.bytes[1];
  const std::int64_t firstState = f.firstStateWord[1];
  const char* particles =
      reinterpret_cast<const char*>(file.data()) + (firstState + f.stateWords - 6) * ws;
  state.addParticle_(particles);
  state.addParticle_(particles + 3 * ws);
  state.setPartIds(persistent.partIds());
  EXPECT_EQ(state.variableName(1), "CONTACT_");
  EXPECT_EQ(state.variableType(1), DESFlag_F::INTEGER);
  EXPECT_EQ(state.numParticles(), 2);
  const auto real = [ws](const char* block, std::int64_t j) {
    return d3plot::withWordSize(ws, [&](auto w) { return d3plot::realWord<decltype(w)>(block, j); });
  };
  const auto integer = [ws](const char* block, std::int64_t j) {
    return d3plot::withWordSize(ws, [&](auto w) { return d3plot::intWord<decltype(w)>(block, j); });
  };
  EXPECT_EQ(real(state.dataBlock(0), 0), 1.5);
  EXPECT_EQ(real(state.dataBlock(0), 1), 3.5);
  EXPECT_EQ(integer(state.dataBlock(1), 1), -9);
  EXPECT_EQ(real(state.dataBlock(2), 0), -2.5);
  EXPECT_THAT(state.partIds(), ElementsAre(70, 80));
}

// The blocks behind the arbitrary numbering share one offset.
TEST_P(SectionsFixture, TwoOptionalBlocksAreRefused) {
  fixture::D3plotWriter w = modelWriter(GetParam());
  w.model.tet10 = {{5, 6}};
  w.model.des = fixture::Des::single({{1, 1, 1.0, 1.0, 1.0}}, {{2, "V"}});
  for (auto& s : w.states) s.des = {0.0};
  fixture::TempDir dir;
  const fixture::Family f = w.write(dir.path() / "d3plot");
  const Opened o(f.files[0]);
  EXPECT_EQ(scratch::errorOf([&] { o.address.offsetGridSection(f.files[0]); }),
            "AddressHandler::offsetGridSection:More than one of 10-node tetrahedra (NEL8 < 0), DES geometry "
            "(NPEFG) and multi-solver blocks (NCFDV1) announced; not supported");
}
