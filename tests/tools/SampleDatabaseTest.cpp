// The demonstration's sample database, read back through the readers and the
// mesh builder as the converter reads it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SampleDatabase.h"
#include "convert/Grids.h"
#include "convert/Model.h"
#include "convert/PartsHandler.h"
#include "d3plot/Database.h"
#include "d3plot/FileHandler.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/StateParser.h"
#include "support/D3plotWriter.h"

namespace {

struct Sample {
  Sample()
      : files(sample::writeSample(dir.path() / "out")),
        model(files.at(0)),
        header(model.database().headerParser()),
        family(model.database().files()),
        grids(model.grids()),
        parts(model.parts()),
        states(model.database().states()) {}

  fixture::TempDir dir;
  std::vector<std::filesystem::path> files;
  app::Model model;
  const d3plot::HeaderParser& header;
  const FileHandler& family;
  const app::Grids& grids;
  const PartsHandler& parts;
  const d3plot::StateParser& states;
};

const d3plot::detail::Field_<double>& field(const d3plot::detail::State_<double>& s, const std::string& name) {
  for (const auto& f : s.fields)
    if (f->name == name) return *f;
  throw std::runtime_error("no field " + name);
}

TEST(SampleDatabase, RootAndTwoFamilyFilesWithThreeStatesEach) {
  const Sample s;
  ASSERT_EQ(s.files.size(), 3u);
  EXPECT_EQ(s.files[1].filename(), "d3plot01");
  EXPECT_EQ(s.files[2].filename(), "d3plot02");
  EXPECT_EQ(s.family.numFiles(), 3u);
  EXPECT_EQ(s.states.stateOffsets(), (std::vector<std::int64_t>{0, 0, 3, 6}));
  EXPECT_EQ(s.header.title(), "Sample plate with block and stiffeners");
  for (int i = 0; i < sample::kStates; ++i) {
    const auto state = s.states.readState(s.states.locate(i), NodeMapView{});
    EXPECT_NEAR(state.time, sample::kTimeStep * i, 1e-9) << "state " << i;
  }
}

TEST(SampleDatabase, SolidsShellsAndBeamsInTitledParts) {
  const Sample s;
  const struct {
    std::uint64_t dim;
    std::uint64_t cells;
    std::string part;
    double partId;
  } meshes[] = {{3, 8, "Part1(Block)", 100}, {2, 32, "Part2(Plate)", 200}, {1, 16, "Part3(Stiffeners)", 300}};
  EXPECT_FALSE(s.grids.hasDim(0));
  for (const auto& m : meshes) {
    SCOPED_TRACE("dimension " + std::to_string(m.dim));
    ASSERT_TRUE(s.grids.hasDim(m.dim));
    EXPECT_EQ(s.grids.proxy(m.dim).numEntities, m.cells);
    ASSERT_EQ(s.parts.size(m.dim), 2u);  // "PartID" and the one part
    EXPECT_EQ(s.parts.name(m.dim, 1), m.part);
    const auto& ids = s.parts.data(m.dim, 0);
    EXPECT_EQ(ids.size(), m.cells);
    EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), [&](double id) { return id == m.partId; }));
  }
}

TEST(SampleDatabase, PlateBendsMoreFromStateToState) {
  const Sample s;
  // Node 5 lies mid-span on the first row of the plate (x = 0.4).
  const NodeMapView plate = s.grids.nodeMapper().view(2);
  const auto z = static_cast<std::size_t>(plate.localIndex(5) * 3 + 2);
  std::vector<double> midZ;
  for (int i = 0; i < sample::kStates; ++i) {
    const auto state = s.states.readState(s.states.locate(i), plate);
    midZ.push_back(field(state, "DeformedState").data.at(z));
    EXPECT_LE(field(state, "Velocity").data.at(z), 0.0);
  }
  EXPECT_EQ(midZ.front(), 0.0);
  EXPECT_NEAR(midZ.back(), -0.04, 1e-6);
  EXPECT_TRUE(std::is_sorted(midZ.rbegin(), midZ.rend()));
  EXPECT_NE(midZ[1], midZ[2]);
}

}  // namespace
