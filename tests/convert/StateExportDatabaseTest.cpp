// The per-step export of states read from d3plot databases: a fixture with
// solids, a beam and particles in both word sizes, and the real
// projectile-double database against its reference values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ExportSession.h"
#include "convert/StateExporter.h"
#include "d3plot/Header.h"
#include "d3plot/StateParser.h"
#include "convert/D3plotMeshes.h"
#include "io/H5TestSupport.h"
#include "support/D3plotWriter.h"
#include "support/DataDir.h"

namespace {

using apptest::at;
using apptest::Session;
using h5test::Reader;
using testing::ElementsAre;
using testing::ElementsAreArray;

// HDF5 converts from the stored type while reading, so this also works for integer and 4-byte
// datasets. It therefore says nothing about how a value is stored; storedAs checks that
// separately.
std::vector<double> readDoubles(const Reader& r, const std::string& path) {
  return r.read<double>(path, H5T_NATIVE_DOUBLE);
}

// Grid ids of the meshes by dimension.
const char* const kGrid[] = {"03", "13", "23", "33"};

// Exports states [0, count) of every mesh of the database the way the driver
// does; one session (output base "<dir>/mesh<d>") per mesh.
struct Conversion {
  // Does the whole export in the constructor, mesh by mesh and step by step, and leaves the file
  // paths for the tests to open. count must be at least 1, since count - 1 becomes the unsigned
  // index of the last step.
  Conversion(const std::filesystem::path& root, const std::filesystem::path& out, std::int64_t count)
      : db(root), states(db.files, db.address) {
    // The particle description is handed over before the loop reads its first state.
    states.addDES(db.des);
    const d3plot::Header& h = db.parser.header();
    // Counts the titled parts, since the part map holds no others. The global values are split
    // into per-part blocks by this number, so a fixture has to title each part that its globals
    // cover.
    const std::uint64_t numParts = db.parts.partInfo().size();
    // The numbering section supplies the rigid body count when the database has one; otherwise the
    // count comes from the header.
    const std::uint64_t numRbs = db.narbs ? static_cast<std::uint64_t>(db.narbs->header().NUMRBS)
                                          : static_cast<std::uint64_t>(d3plot::NUMRBS(h));
    for (std::uint64_t d = 0; d < 4; ++d) {
      if (!db.grids.hasDim(d)) continue;
      const GridProxy mesh = db.grids.proxy(d);
      const NodeMapView nodes = db.grids.nodeMapper().view(d);
      Session session(out / ("mesh" + std::to_string(d)), mesh, static_cast<std::uint64_t>(count - 1));
      // Empty during the first step and set to that step from then on. It tells the exporter
      // whether to write constant data or to link to the step that already holds it.
      std::optional<std::uint64_t> first;
      for (std::int64_t i = 0; i < count; ++i) {
        const auto step = static_cast<std::uint64_t>(i);
        const d3plot::detail::State state = states.readState(states.locate(i), nodes);
        // What is exported for a step goes between begin and end.
        session.begin(step, state.time);
        app::exportParts(session.exporter, d, &db.parts, first);
        // Beam properties belong to the line mesh. They follow the same rule as the parts: data
        // while first is empty, links afterwards.
        if (d == 1 && db.grids.beamData())
          session.states.exportBeams(session.exporter, *db.grids.beamData(), first.has_value());
        session.states.exportStep(session.exporter, mesh, state, step, nodes,
                                  d == 3 ? static_cast<std::uint64_t>(d3plot::NELT(h)) : 0);
        app::exportGlobalVars(session.exporter, state, numParts, numRbs, h.NGLBV);
        session.end();
        // Set after the step has ended, so that all exports of step 0 still see it empty and write
        // their data.
        if (!first) first = step;
      }
      // The session is closed before the tests open its file with a Reader.
      session.close();
      files[d] = session.h5File();
    }
  }

  // db must be declared before states, whose constructor takes db.files and db.address. Members
  // are initialised in this order whatever the initialiser list says.
  meshtest::Database db;
  d3plot::StateParser states;
  // Indexed by mesh dimension; an entry stays empty when the database has no cells of that
  // dimension.
  std::optional<std::filesystem::path> files[4];
};

// ---------------------------------------------------------------------------
// Fixture: two solids, a beam and two particles

template <class T>
class FixtureExport : public testing::Test {};
TYPED_TEST_SUITE(FixtureExport, meshtest::WordSizes);

// Builds a model whose two states hold values that can be told apart by position and step, so a
// value exported from the wrong place or step shows up in the test.
fixture::D3plotWriter fixtureModel(int wordSize) {
  fixture::D3plotWriter w(wordSize);
  w.model.titles.header("export");
  w.model.titles.parts({{1, "Left"}, {2, "Right"}, {3, "Rod"}});
  w.model.nodes = meshtest::cubeNodes();
  // These two become nodes 11 and 12 and carry the particles; no solid or beam uses them.
  w.model.nodes.push_back({3, 0, 0});
  w.model.nodes.push_back({3, 1, 0});
  // Both solids share all eight nodes, so the solid mesh has two cells but only eight of the
  // database's nodes.
  w.model.solids = {{{1, 2, 3, 4, 5, 6, 7, 8}, 1}, {{1, 2, 3, 4, 5, 6, 7, 8}, 2}};
  // Word 4 is 3201, which holds width divisor 50 and type 1; word 5 is the height divisor 25. The
  // beam has length 1, so its width is 100 * 1 / 50 = 2 and its height 100 * 1 / 25 = 4.
  w.model.beams = {{9, 10, 1, 50 * 64 + 1, 25, 3}};
  // Each particle gives its node, material, radius, mass and inertia. The pairs after that declare
  // the state variables: code 2 makes Speed a real value and code 1 makes Count an integer.
  w.model.des =
      fixture::Des::single({{11, 3, 0.5, 2.0, 0.25}, {12, 3, 0.75, 3.0, 0.5}}, {{2, "Speed"}, {1, "Count"}});
  for (int s = 0; s < 2; ++s) {
    fixture::State st;
    st.time = 0.5 * s;
    // The 27 values are six for the whole model plus seven for each of three parts. Value k of
    // state s is 100 * s + k, so an expected number names its own position.
    for (int k = 0; k < 27; ++k) st.globals.push_back(100.0 * s + k);
    for (std::size_t n = 0; n < w.model.nodes.size(); ++n) {
      const auto& p = w.model.nodes[n];
      // States store positions, not offsets. State 0 repeats the initial positions; in state 1
      // node index n has moved by 0.25 * n in x and by -0.5 in y.
      st.displacements.push_back({p[0] + 0.25 * s * double(n), p[1] - 0.5 * s, p[2]});
    }
    st.solids.assign(2, fixture::solidResult({fixture::PointResult{}}));
    st.beams = {fixture::beamResult({1, 2, 3, 4, 5, 6}, {})};
    // Values run particle by particle, Speed then Count. In state 1 this gives 2.5 and 8 for both
    // particles, in state 0 it gives 1.5 and 7 for the first.
    st.des = {1.5 + s, std::int64_t{7 + s}, 2.5, std::int64_t{8}};
    w.states.push_back(st);
  }
  return w;
}

TYPED_TEST(FixtureExport, ConstantsOnceResultsEveryStep) {
  const fixture::D3plotWriter w = fixtureModel(TypeParam::value);
  const meshtest::Written written(w);
  fixture::TempDir out;
  const Conversion c(written.root(), out.path(), 2);
  ASSERT_EQ(c.db.parser.header().NGLBV, 27);
  // The model has no shells, so the surface mesh must leave its entry empty. The other three are
  // asserted because they are dereferenced below.
  ASSERT_TRUE(c.files[0] && c.files[1] && c.files[3]);
  ASSERT_FALSE(c.files[2]);

  // Part membership of each mesh: data with step 0, linked at step 1.
  for (std::uint64_t d : {0u, 1u, 3u}) {
    SCOPED_TRACE(d);
    const Reader r(*c.files[d]);
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < c.db.parts.size(d); ++i) {
      const std::string& name = c.db.parts.name(d, i);
      names.push_back(name);
      // Step 0 must hold the same numbers that the parts handler returns, entry 0 with the part
      // ids included.
      EXPECT_EQ(readDoubles(r, at(0, kGrid[d], "cell/scalar/" + name)), c.db.parts.data(d, i)) << name;
      // The link type is asserted first, because a target can be read only from a soft link.
      ASSERT_EQ(r.linkType(at(1, kGrid[d], "cell/scalar/" + name)), H5L_TYPE_SOFT) << name;
      EXPECT_EQ(r.softTarget(at(1, kGrid[d], "cell/scalar/" + name)), at(0, kGrid[d], "cell/scalar/" + name));
    }
    // std::includes needs both ranges sorted, and the part names come in part order.
    std::sort(names.begin(), names.end());
    for (std::uint64_t step : {0u, 1u}) {
      const std::vector<std::string> cells = r.children(at(step, kGrid[d], "cell/scalar"));
      // Tests for a subset, not equality, since a group can hold more than the parts; the beam
      // mesh also has its BEAM_ properties there.
      EXPECT_TRUE(std::includes(cells.begin(), cells.end(), names.begin(), names.end()));
    }
  }
  EXPECT_THAT(c.db.parts.name(3, 1), testing::HasSubstr("Left"));

  // Beam properties.
  const app::BeamData& beams = *c.db.grids.beamData();
  const Reader beamFile(*c.files[1]);
  // The real properties are expected as 8-byte floats and the integer ones as 8-byte integers, in
  // both word sizes of the database.
  const std::pair<const char*, const std::vector<double>*> reals[] = {
      {"BEAM_length", &beams.length}, {"BEAM_width", &beams.width}, {"BEAM_height", &beams.height}};
  const std::pair<const char*, const std::vector<std::int64_t>*> integers[] = {
      {"BEAM_type", &beams.type},
      {"BEAM_matid", &beams.matid},
      {"BEAM_orientationNode", &beams.orientationNode}};
  for (const auto& [name, values] : reals) {
    // The stored type needs its own check, because the read on the next line would convert a
    // narrower type without notice.
    EXPECT_TRUE(beamFile.storedAs(at(0, "13", std::string("cell/scalar/") + name), H5T_IEEE_F64LE)) << name;
    EXPECT_EQ(readDoubles(beamFile, at(0, "13", std::string("cell/scalar/") + name)), *values) << name;
  }
  for (const auto& [name, values] : integers) {
    EXPECT_TRUE(beamFile.storedAs(at(0, "13", std::string("cell/scalar/") + name), H5T_STD_I64LE)) << name;
    EXPECT_EQ(beamFile.read<std::int64_t>(at(0, "13", std::string("cell/scalar/") + name), H5T_NATIVE_INT64),
              *values)
        << name;
  }
  EXPECT_THAT(beams.length, ElementsAre(1.0));
  EXPECT_THAT(beams.type, ElementsAre(1));
  for (const char* name :
       {"BEAM_length", "BEAM_width", "BEAM_height", "BEAM_type", "BEAM_matid", "BEAM_orientationNode"}) {
    // Like the parts, beam properties are written once and linked from step 1.
    ASSERT_EQ(beamFile.linkType(at(1, "13", std::string("cell/scalar/") + name)), H5L_TYPE_SOFT) << name;
    EXPECT_EQ(beamFile.softTarget(at(1, "13", std::string("cell/scalar/") + name)),
              at(0, "13", std::string("cell/scalar/") + name));
  }

  // Displacement over the solid mesh's eight nodes (the database has twelve).
  const Reader solids(*c.files[3]);
  std::vector<double> expected;
  // Solid mesh node n is database node n + 1, so the offsets written into state 1 appear in the
  // same order.
  for (int n = 0; n < 8; ++n) expected.insert(expected.end(), {0.25 * n, -0.5, 0.0});
  EXPECT_THAT(readDoubles(solids, at(0, "33", "node/vector/Displacement")),
              ElementsAreArray(std::vector<double>(24, 0.0)));
  const std::vector<double> moved = readDoubles(solids, at(1, "33", "node/vector/Displacement"));
  ASSERT_EQ(moved.size(), expected.size());
  // The tolerance leaves room for positions kept in 4-byte words; the size check above keeps the
  // index within both vectors.
  for (std::size_t i = 0; i < moved.size(); ++i) EXPECT_NEAR(moved[i], expected[i], 1e-6) << i;
  EXPECT_EQ(solids.read<std::int64_t>(at(0, "33", "node/scalar/globalDynaNodeIds"), H5T_NATIVE_INT64),
            (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  // Global values of step 1 (100 + k), by the block layout of 3 parts.
  EXPECT_THAT(readDoubles(solids, at(1, "33", "grid/scalar/mass(PART_2)")),
              ElementsAre(100.0 + 6 + 5 * 3 + 2));
  EXPECT_THAT(readDoubles(solids, at(1, "33", "grid/scalar/kinetic energy(PART_0)")),
              ElementsAre(100.0 + 6 + 3));
  EXPECT_THAT(readDoubles(solids, at(1, "33", "grid/scalar/time")), ElementsAre(0.5));

  // Particles: persistent values once, state variables in the database's word size.
  const Reader particles(*c.files[0]);
  const bool wide = TypeParam::value == 8;
  EXPECT_EQ(particles.read<std::int64_t>(at(0, "03", "node/scalar/PartId"), H5T_NATIVE_INT64),
            (std::vector<std::int64_t>{3, 3}));
  // Persistent values are 8-byte floats whatever the database's word size, unlike the state
  // variables checked further down.
  EXPECT_TRUE(particles.storedAs(at(0, "03", "node/scalar/Radius"), H5T_IEEE_F64LE));
  EXPECT_THAT(readDoubles(particles, at(0, "03", "node/scalar/Radius")), ElementsAre(0.5, 0.75));
  EXPECT_THAT(readDoubles(particles, at(0, "03", "node/scalar/Mass")), ElementsAre(2.0, 3.0));
  EXPECT_THAT(readDoubles(particles, at(0, "03", "node/scalar/Inertia")), ElementsAre(0.25, 0.5));
  EXPECT_EQ(particles.linkType(at(1, "03", "node/scalar/Radius")), H5L_TYPE_SOFT);
  std::vector<std::string> variables;
  // Looks the state variables up by prefix, so the test does not depend on what the exporter
  // appends to the name.
  for (const std::string& name : particles.children(at(1, "03", "node/scalar")))
    if (name.rfind("Speed", 0) == 0 || name.rfind("Count", 0) == 0) variables.push_back(name);
  // Guards the two index accesses below, which rely on the names being listed alphabetically:
  // Count first, then Speed.
  ASSERT_EQ(variables.size(), 2u);
  const std::string count = at(1, "03", "node/scalar/" + variables[0]);
  const std::string speed = at(1, "03", "node/scalar/" + variables[1]);
  // State variables keep the width of the database, 8 or 4 bytes, for reals and integers alike.
  EXPECT_TRUE(particles.storedAs(speed, wide ? H5T_IEEE_F64LE : H5T_IEEE_F32LE));
  EXPECT_TRUE(particles.storedAs(count, wide ? H5T_STD_I64LE : H5T_STD_I32LE));
  EXPECT_THAT(readDoubles(particles, speed), ElementsAre(2.5, 2.5));
  EXPECT_THAT(readDoubles(particles, count), ElementsAre(8.0, 8.0));
}

// Particle records on nodes 7, 5, 6 of a database with arbitrary numbering:
// the particle mesh holds nodes 5, 6, 7 (ascending), each with the values of
// its own particle.
TYPED_TEST(FixtureExport, ParticleValuesOnTheirOwnNodes) {
  fixture::D3plotWriter w(TypeParam::value);
  w.model.titles.header("particles");
  w.model.titles.parts({{1, "Block"}, {2, "Grains"}});
  w.model.nodes = meshtest::cubeNodes();
  w.model.solids = {{{1, 2, 3, 4, 5, 6, 7, 8}, 1}};
  // The mass equals the node number and the other values grow with it, so a value that lands on
  // the wrong node is visible at once.
  w.model.des = fixture::Des::single(
      {{7, 2, 0.75, 7.0, 0.375}, {5, 2, 0.25, 5.0, 0.125}, {6, 2, 0.5, 6.0, 0.25}}, {{2, "Speed"}, {1, "Count"}});
  w.model.narbs = meshtest::narbsFor(w.model, {1, 2});
  // User numbers in no particular order. Nodes 5, 6 and 7 have 1000, 64 and 3, so sorting by user
  // number would reverse the mesh; the ids expected below are the internal ones.
  w.model.narbs->nusern = {901, 305, 77, 12, 1000, 64, 3, 500, 41, 42};
  for (int s = 0; s < 2; ++s) {
    fixture::State st;
    st.time = 0.5 * s;
    st.globals.assign(6 + 7 * 2, 1.0);  // two parts: the states carry element results
    for (const auto& p : w.model.nodes) st.displacements.push_back(p);
    st.solids = {fixture::solidResult({fixture::PointResult{}})};
    // Particle after particle, in record order (nodes 7, 5, 6).
    st.des = {7.5 + s, std::int64_t{70 + s}, 5.5 + s, std::int64_t{50 + s}, 6.5 + s, std::int64_t{60 + s}};
    w.states.push_back(st);
  }
  const meshtest::Written written(w);
  fixture::TempDir out;
  const Conversion c(written.root(), out.path(), 2);
  ASSERT_TRUE(c.files[0]);
  const Reader r(*c.files[0]);
  EXPECT_EQ(r.read<std::int64_t>(at(0, "03", "node/scalar/globalDynaNodeIds"), H5T_NATIVE_INT64),
            (std::vector<std::int64_t>{5, 6, 7}));
  // The records come in the order 7, 5, 6, so copying them as stored would give 0.75, 0.25, 0.5
  // here.
  EXPECT_THAT(readDoubles(r, at(0, "03", "node/scalar/Radius")), ElementsAre(0.25, 0.5, 0.75));
  EXPECT_THAT(readDoubles(r, at(0, "03", "node/scalar/Mass")), ElementsAre(5.0, 6.0, 7.0));
  EXPECT_THAT(readDoubles(r, at(0, "03", "node/scalar/Inertia")), ElementsAre(0.125, 0.25, 0.375));
  EXPECT_THAT(r.read<std::int64_t>(at(0, "03", "node/scalar/PartId"), H5T_NATIVE_INT64),
              ElementsAre(2, 2, 2));
  // State variables change with each step, so both steps are checked for the same reordering as
  // the persistent values.
  for (std::uint64_t step : {0u, 1u}) {
    SCOPED_TRACE(step);
    std::vector<std::string> variables;
    for (const std::string& name : r.children(at(step, "03", "node/scalar")))
      if (name.rfind("Speed", 0) == 0 || name.rfind("Count", 0) == 0) variables.push_back(name);
    ASSERT_EQ(variables.size(), 2u);
    const double s = static_cast<double>(step);
    // Count is 50, 60 and 70 on nodes 5, 6 and 7 in step 0 and one higher in step 1, which shows a
    // wrong step as clearly as a wrong node.
    EXPECT_THAT(readDoubles(r, at(step, "03", "node/scalar/" + variables[0])),
                ElementsAre(50 + s, 60 + s, 70 + s));
    const std::vector<double> speed = readDoubles(r, at(step, "03", "node/scalar/" + variables[1]));
    ASSERT_EQ(speed.size(), 3u);
    EXPECT_FLOAT_EQ(speed[0], 5.5 + s);
    EXPECT_FLOAT_EQ(speed[1], 6.5 + s);
    EXPECT_FLOAT_EQ(speed[2], 7.5 + s);
  }
}

// ---------------------------------------------------------------------------
// projectile-double: two parts, no rigid bodies, NGLBV 20

// The two values of a pair in ascending order.
std::pair<double, double> sorted(double a, double b) {
  return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

TEST(RealDatabaseExport, ProjectileGlobalValuesAndDisplacement) {
  VEXMORA_REQUIRE_DATA();
  const nlohmann::json ref = testsupport::reference("projectile-double");
  fixture::TempDir out;
  const std::int64_t numStates = ref["n_states"].get<std::int64_t>();
  const Conversion c(testsupport::dataRoot("projectile-double"), out.path(), numStates);
  ASSERT_EQ(c.db.parser.header().NGLBV, 20);
  ASSERT_EQ(c.db.parts.partInfo().size(), 2u);
  ASSERT_TRUE(c.files[3]);
  const Reader r(*c.files[3]);
  const nlohmann::json& states = ref["states"];

  const auto scalar = [&](std::int64_t step, const std::string& name) {
    // Reads a one-value dataset of the solid mesh. A lambda that returns a value cannot use
    // ASSERT, so the size is merely expected and at(0) throws if the dataset is empty.
    const std::vector<double> v =
        readDoubles(r, at(static_cast<std::uint64_t>(step), "33", "grid/scalar/" + name, 2));
    EXPECT_EQ(v.size(), 1u) << name;
    return v.at(0);
  };
  // Relative tolerance for values above 1 in size and absolute below it, so energies that start at
  // zero can be compared.
  const auto near = [](double value, const nlohmann::json& expected) {
    const double e = expected.get<double>();
    return std::abs(value - e) <= 1e-9 * std::max(1.0, std::abs(e));
  };

  for (std::int64_t s = 0; s < numStates; ++s) {
    SCOPED_TRACE(s);
    // Picks the reference statistics of one quantity at step s. For a value that applies to the
    // whole model, the sum is that value itself.
    const auto stat = [&](const char* key) -> const nlohmann::json& { return states[key]["per_state"][s]; };
    EXPECT_TRUE(near(scalar(s, "time"), ref["times"][s]));
    EXPECT_TRUE(near(scalar(s, "kinetic energy(PART_ALL)"), stat("global_kinetic_energy")["sum"]));
    EXPECT_TRUE(near(scalar(s, "internal energy(PART_ALL)"), stat("global_internal_energy")["sum"]));
    EXPECT_TRUE(near(scalar(s, "total energy(PART_ALL)"), stat("global_total_energy")["sum"]));

    // Per part: the reference gives the sum, the smaller and the larger value of the two parts.
    const std::pair<const char*, const char*> perPart[] = {{"mass", "part_mass"},
                                                           {"kinetic energy", "part_kinetic_energy"},
                                                           {"internal energy", "part_internal_energy"},
                                                           {"hourglass energy", "part_hourglass_energy"}};
    for (const auto& [name, key] : perPart) {
      const double a = scalar(s, std::string(name) + "(PART_0)");
      const double b = scalar(s, std::string(name) + "(PART_1)");
      // Which part has the smaller value may change from state to state, so the pair is put in
      // order before it meets the minimum and maximum.
      const auto [low, high] = sorted(a, b);
      EXPECT_TRUE(near(low, stat(key)["min"])) << name << ": " << low;
      EXPECT_TRUE(near(high, stat(key)["max"])) << name << ": " << high;
      EXPECT_TRUE(near(a + b, stat(key)["sum"])) << name;
    }
    // Adds all components of both parts, because the reference is compared by one sum per state.
    double velocitySum = 0.0;
    for (const char* name : {"rigid body velocity(PART_0)", "rigid body velocity(PART_1)"})
      for (double v :
           readDoubles(r, at(static_cast<std::uint64_t>(s), "33", std::string("grid/vector/") + name, 2)))
        velocitySum += v;
    EXPECT_NEAR(velocitySum, stat("part_velocity")["sum"].get<double>(), 1e-9);
  }
  // The projectile (part 1, "Projectile") carries all kinetic energy at the start.
  EXPECT_GT(scalar(0, "kinetic energy(PART_0)"), 0.27);
  EXPECT_EQ(scalar(0, "kinetic energy(PART_1)"), 0.0);

  // Displacement: the stored positions minus the initial ones, over every node.
  const GridProxy mesh = c.db.grids.proxy(3);
  // The reference sums cover all nodes of the database, so the comparison below holds only if the
  // solid mesh uses each of them.
  ASSERT_EQ(mesh.numNodes, ref["counts"]["NUMNP"].get<std::uint64_t>());
  const double initial = ref["static"]["node_coordinates"]["sum"].get<double>();
  // The first and last state are enough to cover both the start and the largest step index.
  for (std::int64_t s : {std::int64_t{0}, numStates - 1}) {
    const std::vector<double> d =
        readDoubles(r, at(static_cast<std::uint64_t>(s), "33", "node/vector/Displacement", 2));
    ASSERT_EQ(d.size(), 3 * mesh.numNodes);
    double sum = 0.0;
    for (double v : d) sum += v;
    const double positions = states["node_displacement"]["per_state"][s]["sum"].get<double>();
    // Summing displacements must give the sum of positions minus the sum of initial coordinates.
    // The tolerance scales with the positions, because the difference of two large sums can be
    // close to zero and still carry their rounding.
    EXPECT_NEAR(sum, positions - initial, 1e-6 * std::abs(positions)) << s;
  }
}

}  // namespace
