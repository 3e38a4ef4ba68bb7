// The per-step export of hand-made states: fields, displacement, node numbers,
// global variables and particle data, read back from the HDF5 output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ExportSession.h"
#include "convert/ParticleVariables.h"
#include "convert/StateExporter.h"
#include "d3plot/DESState.h"
#include "io/H5TestSupport.h"
#include "io/MeshFixture.h"
#include "support/ErrorText.h"

namespace {

using apptest::at;
using apptest::field;
using apptest::Session;
using d3plot::detail::State;
using h5test::Reader;
using qdcore::grid::ElementType;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testsupport::errorOf;

// Two hexahedra sharing a face: 12 nodes.
iotest::Mesh twoHexas() {
  // The nodes lie on one line, node k at (k, 2k + 0.25, -k / 2), so node 3 is at (3, 6.25, -1.5).
  // The shape of the cells does not matter here. Within a node the three components differ (node 0
  // has 0, 0.25 and 0), so a shifted component mostly shows. Nodes 4 to 7 belong to both cells.
  iotest::Mesh m;
  for (int k = 0; k < 12; ++k) m.coordinates.insert(m.coordinates.end(), {k * 1.0, k * 2.0 + 0.25, -k * 0.5});
  m.cell(ElementType::Hexa8, {0, 1, 2, 3, 4, 5, 6, 7}).cell(ElementType::Hexa8, {4, 5, 6, 7, 8, 9, 10, 11});
  return m;
}

// One zero-dimensional cell per node, so cell count and node count are both n. The tests look for
// the output of this mesh under "03", and for that of the hexahedra under "33".
iotest::Mesh points(int n) {
  iotest::Mesh m;
  m.dimMesh = 0;
  for (int k = 0; k < n; ++k) {
    m.coordinates.insert(m.coordinates.end(), {0.0, 0.0, k * 1.0});
    m.cell(ElementType::Point, {static_cast<std::uint64_t>(k)});
  }
  return m;
}

// The d3plot node numbers of a mesh's nodes (ascending) out of all nodes.
struct NodeNumbers {
  // The initializer's allNodes is the parameter, which hides the member of the same name. The
  // vector is taken by value and moved in, so a caller's own vector stays as it was.
  explicit NodeNumbers(std::vector<std::int64_t> used, std::size_t allNodes)
      : nodes(std::move(used)), allNodes(allNodes) {}
  // Built from the pointer into `nodes`, so the tests keep the NodeNumbers object alive through
  // the export calls that take the view.
  NodeMapView view() const { return NodeMapView(nodes.data(), nodes.size(), allNodes); }
  std::vector<std::int64_t> nodes;
  std::size_t allNodes;
};

// Node k gets number 3k + 2: the 12 nodes of the hexahedra become 2, 5, ..., 35 out of 41. No
// number equals its own index, so an exporter that wrote indices in place of numbers would be
// caught.
NodeNumbers numbersFor(const GridProxy& mesh) {
  std::vector<std::int64_t> used;
  for (std::uint64_t k = 0; k < mesh.numNodes; ++k) used.push_back(static_cast<std::int64_t>(3 * k + 2));
  return NodeNumbers(used, 3 * mesh.numNodes + 5);
}

// Neighbouring values differ, so a dropped or shifted value changes the comparison. For example,
// ramp(3, 10.0) is 10, 11, 12.
std::vector<double> ramp(std::size_t n, double start, double step = 1.0) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = start + step * static_cast<double>(i);
  return v;
}

// Asks for native doubles whatever the file stores, so 4-byte data compare the same way. The
// stored type therefore needs its own check, which the tests make with storedAs.
std::vector<double> readDoubles(const Reader& r, const std::string& path) {
  return r.read<double>(path, H5T_NATIVE_DOUBLE);
}

// Supplies dir(), below which each session gets its own output folder.
class StateExport : public h5test::ScratchDir {};

// ---------------------------------------------------------------------------
// Fields, displacement and node numbers

// The state of step `s` of the two-hexahedra mesh; the nodes move by `offsets`.
State hexState(const GridProxy& mesh, const std::vector<double>& offsets, double velocityStart) {
  State s;
  // A copy of the initial positions, so adding the offsets leaves the mesh untouched. `offsets`
  // must hold at least three values per node, since the loop reads one for each coordinate without
  // checking.
  std::vector<double> deformed(mesh.coordinates, mesh.coordinates + mesh.numNodes * 3);
  for (std::size_t i = 0; i < deformed.size(); ++i) deformed[i] += offsets[i];
  s.addField_(field("DeformedState", EntityType::Node, 0, 3, deformed));
  s.addField_(field("Velocity", EntityType::Node, 0, 3, ramp(mesh.numNodes * 3, velocityStart)));
  // Six components for each of the 2 cells: 12 values from 0.5 to 11.5, the same in both steps of
  // the test below.
  s.addField_(field("Stress", EntityType::Cell, 3, 6, ramp(mesh.numEntities * 6, 0.5)));
  // Passed over: rank 2 (with a component count that the kind table lacks),
  // cells of another dimension, a node field that does not fit the mesh.
  s.addField_(field("Pairs", EntityType::Node, 0, 2, ramp(mesh.numNodes * 2, 1.0), 2));
  // One value per cell, which is the right count for this mesh, so its dimension 2 is what rules
  // it out.
  s.addField_(field("ShellThickness", EntityType::Cell, 2, 1, ramp(mesh.numEntities, 1.0)));
  // 13 values for 12 nodes. The field is skipped without an error, whereas a node view of the
  // wrong size stops the export.
  s.addField_(field("AllNodes", EntityType::Node, 0, 1, ramp(mesh.numNodes + 1, 1.0)));
  return s;
}

// Writes steps 3 and 5 in one session and reads both back. The step numbers start above 0 and
// leave a gap, so a link to step 0 or to "the step before" could not pass for a link to the first
// exported step.
TEST_F(StateExport, FieldsAsDataEveryStepConstantsLinkedToTheFirst) {
  const iotest::Mesh m = twoHexas();
  const GridProxy mesh = m.proxy();
  const NodeNumbers numbers = numbersFor(mesh);
  Session session(dir() / "out", mesh);

  const std::vector<double> still(mesh.numNodes * 3, 0.0);
  std::vector<double> moved(mesh.numNodes * 3);
  // The offsets run from -0.25 to 0.5 and repeat after 7 values. Because 7 is not a multiple of 3,
  // x, y and z go through different values from node to node, and swapped components would show.
  for (std::size_t i = 0; i < moved.size(); ++i) moved[i] = 0.125 * static_cast<double>(i % 7) - 0.25;

  // With zero offsets the deformed positions equal the initial ones, so the displacement of step 3
  // can be compared exactly with zeros.
  State first = hexState(mesh, still, 10.0);
  first.addField_(field("Temperature", EntityType::Node, 0, 1, ramp(mesh.numNodes, 300.0)));
  session.begin(3, 0.0);
  session.states.exportStep(session.exporter, mesh, first, 3, numbers.view());
  session.end();

  State second = hexState(mesh, moved, 20.0);
  d3plot::detail::Field sameTemperature =
      field("Temperature", EntityType::Node, 0, 1, ramp(mesh.numNodes, 300.0));
  // The link, not equal content, is what turns the field into a link: Stress also repeats its
  // values in step 5, but carries no link and is expected as data in both steps.
  sameTemperature.link.to(3);
  second.addField_(std::move(sameTemperature));
  session.begin(5, 1.0);
  session.states.exportStep(session.exporter, mesh, second, 5, numbers.view());
  session.end();
  // The session is closed before the reader opens its file.
  session.close();

  const Reader r(session.h5File());
  for (std::uint64_t step : {3u, 5u}) {
    SCOPED_TRACE(step);
    // The exact lists also prove what was passed over: Pairs would add a group or a name, AllNodes
    // a further scalar, ShellThickness a scalar group beside tensor6. Names are listed in byte
    // order, capitals before small letters, which puts globalDynaNodeIds last.
    EXPECT_THAT(r.children(at(step, "33", "node/vector")),
                ElementsAre("DeformedState", "Displacement", "Velocity"));
    EXPECT_THAT(r.children(at(step, "33", "node/scalar")), ElementsAre("Temperature", "globalDynaNodeIds"));
    EXPECT_THAT(r.children(at(step, "33", "cell")), ElementsAre("tensor6"));
    // A dataset written in this step is reached by a hard link, and a reference to an earlier step
    // is a soft link. The link type thus tells new data from reused data.
    EXPECT_EQ(r.linkType(at(step, "33", "node/vector/Displacement")), H5L_TYPE_HARD);
    EXPECT_EQ(r.linkType(at(step, "33", "cell/tensor6/Stress")), H5L_TYPE_HARD);
    EXPECT_THAT(readDoubles(r, at(step, "33", "cell/tensor6/Stress")), ElementsAreArray(ramp(12, 0.5)));
  }
  // 12 nodes with 3 components give 36 values. The start of 20 belongs to the second state; data
  // of the first would start at 10.
  EXPECT_THAT(readDoubles(r, at(5, "33", "node/vector/Velocity")), ElementsAreArray(ramp(36, 20.0)));

  // Position minus initial position, over exactly the mesh's nodes.
  EXPECT_THAT(readDoubles(r, at(3, "33", "node/vector/Displacement")), ElementsAreArray(still));
  const std::vector<double> displacement = readDoubles(r, at(5, "33", "node/vector/Displacement"));
  // Has to stop the test on a wrong size, because the loop after it indexes both vectors.
  ASSERT_EQ(displacement.size(), moved.size());
  for (std::size_t i = 0; i < moved.size(); ++i) EXPECT_NEAR(displacement[i], moved[i], 1e-12) << i;

  // The node numbers are data with the first state, a link afterwards.
  ASSERT_EQ(r.linkType(at(3, "33", "node/scalar/globalDynaNodeIds")), H5L_TYPE_HARD);
  // Read back as integers, since these are node numbers: the on-disk type must be a 64-bit
  // little-endian integer whatever the machine's own type.
  EXPECT_TRUE(r.storedAs(at(3, "33", "node/scalar/globalDynaNodeIds"), H5T_STD_I64LE));
  EXPECT_EQ(r.read<std::int64_t>(at(3, "33", "node/scalar/globalDynaNodeIds"), H5T_NATIVE_INT64),
            numbers.nodes);
  ASSERT_EQ(r.linkType(at(5, "33", "node/scalar/globalDynaNodeIds")), H5L_TYPE_SOFT);
  // The target is the full path of the dataset in step 3, the first exported step.
  EXPECT_EQ(r.softTarget(at(5, "33", "node/scalar/globalDynaNodeIds")),
            at(3, "33", "node/scalar/globalDynaNodeIds"));

  // A field that carries a link is linked, not written again.
  ASSERT_EQ(r.linkType(at(5, "33", "node/scalar/Temperature")), H5L_TYPE_SOFT);
  EXPECT_EQ(r.softTarget(at(5, "33", "node/scalar/Temperature")), at(3, "33", "node/scalar/Temperature"));
}

// Each case is one field or node view that the exporter must refuse with an exact message. Unlike
// the fields that hexState adds to be passed over, these have the right entity and count for the
// mesh, so skipping them would lose data silently.
TEST_F(StateExport, StopsOnFieldsItCannotDescribe) {
  const iotest::Mesh m = twoHexas();
  const GridProxy mesh = m.proxy();
  const NodeNumbers numbers = numbersFor(mesh);
  // Leaves out the last number, so 11 remain for the 12 nodes.
  const NodeNumbers tooFew(std::vector<std::int64_t>(numbers.nodes.begin(), numbers.nodes.end() - 1), 40);

  struct Case {
    const char* what;
    d3plot::detail::Field field;
    const NodeNumbers* nodes;
    std::string error;
  };
  // The value counts fit the mesh: 24 is 2 for each of 12 nodes, 8 is 4 for each of 2 cells, 36 is
  // 3 for each of 12 nodes. What remains to object to is the component count, which the message
  // calls dimension, or the size of the node view.
  const Case cases[] = {
      {"two components per node", field("Pair", EntityType::Node, 0, 2, ramp(24, 0.0)), &numbers,
       "exportState():Unknwon dimension(=2) occured!"},
      {"four components per cell", field("Quad", EntityType::Cell, 3, 4, ramp(8, 0.0)), &numbers,
       "exportState():Unknwon dimension(=4) occured!"},
      {"node view of another mesh", field("Velocity", EntityType::Node, 0, 3, ramp(36, 0.0)), &tooFew,
       "app::StateExporter::exportStep: The node view holds 11 nodes, the mesh 12."},
  };
  std::uint64_t step = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh session and folder per case, because the failing export leaves its step begun and
    // not ended.
    Session session(dir() / ("out" + std::to_string(step)), mesh);
    State s;
    // The cases are const and addField_ is handed an rvalue, so the field is copied first and the
    // copy moved.
    d3plot::detail::Field f = c.field;
    s.addField_(std::move(f));
    session.begin(step);
    EXPECT_EQ(errorOf([&] { session.states.exportStep(session.exporter, mesh, s, step, c.nodes->view()); }),
              c.error);
    ++step;
  }
}

// ---------------------------------------------------------------------------
// Global variables

struct GlobalCase {
  const char* what;
  std::int64_t nglbv;
  std::uint64_t parts, rigidBodies;
  std::size_t values;  // global values of the state: 100, 101, 102, ...
  // Maps keep their keys sorted, and the test relies on it: the names collected from them are
  // compared in order with the names in the file.
  std::map<std::string, std::vector<double>> scalars, vectors;
};

// The size follows from 6 + 7 * (parts + rigid bodies): 2 parts and 1 rigid body give 6 + 7 * 3 =
// 27. The seven words of a body are not adjacent, as each quantity is stored for all bodies before
// the next begins. Rigid bodies follow the parts, so RBS_0 is body 2 and its velocity starts at
// 112 + 3 * 2 = 118.
TEST_F(StateExport, GlobalVariablesByTheBlockLayout) {
  const iotest::Mesh m = twoHexas();
  const GridProxy mesh = m.proxy();
  const GlobalCase cases[] = {
      // After the six whole-model values: internal energies of the 3 bodies
      // (106..108), kinetic energies (109..111), velocities (112..120), masses
      // (121..123), hourglass energies (124..126).
      {"2 parts and 1 rigid body",
       27,
       2,
       1,
       27,
       {{"time", {2.5}},
        {"kinetic energy(PART_ALL)", {100}},
        {"internal energy(PART_ALL)", {101}},
        {"total energy(PART_ALL)", {102}},
        {"kinetic energy(PART_0)", {109}},
        {"internal energy(PART_0)", {106}},
        {"hourglass energy(PART_0)", {124}},
        {"mass(PART_0)", {121}},
        {"kinetic energy(PART_1)", {110}},
        {"internal energy(PART_1)", {107}},
        {"hourglass energy(PART_1)", {125}},
        {"mass(PART_1)", {122}},
        {"kinetic energy(RBS_0)", {111}},
        {"internal energy(RBS_0)", {108}},
        {"hourglass energy(RBS_0)", {126}},
        {"mass(RBS_0)", {123}}},
       {{"rigid body velocity(PART_ALL)", {103, 104, 105}},
        {"rigid body velocity(PART_0)", {112, 113, 114}},
        {"rigid body velocity(PART_1)", {115, 116, 117}},
        {"rigid body velocity(RBS_0)", {118, 119, 120}}}},
      // Six words or fewer are the whole-model values, whatever the parts.
      {"NGLBV 6 with 6 parts",
       6,
       6,
       0,
       6,
       {{"time", {2.5}},
        {"kinetic energy(PART_ALL)", {100}},
        {"internal energy(PART_ALL)", {101}},
        {"total energy(PART_ALL)", {102}}},
       {{"rigid body velocity(PART_ALL)", {103, 104, 105}}}},
      {"NGLBV 4: no velocity", 4, 1, 0, 4,
       {{"time", {2.5}},
        {"kinetic energy(PART_ALL)", {100}},
        {"internal energy(PART_ALL)", {101}},
        {"total energy(PART_ALL)", {102}}},
       {}},
      {"NGLBV 1 (thermal run)", 1, 1, 0, 1, {{"time", {2.5}}, {"kinetic energy(PART_ALL)", {100}}}, {}},
  };
  std::uint64_t step = 0;
  for (const GlobalCase& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(dir() / ("out" + std::to_string(step)), mesh);
    State s;
    s.time = 2.5;
    // Word i holds 100 + i, so each expected number names the word it was read from: mass(PART_1)
    // = 122 is word 22.
    s.globalVars = ramp(c.values, 100.0);
    session.begin(0);
    app::exportGlobalVars(session.exporter, s, c.parts, c.rigidBodies, c.nglbv);
    session.end();
    session.close();

    const Reader r(session.h5File());
    std::vector<std::string> names;
    for (const auto& [name, values] : c.scalars) {
      names.push_back(name);
      EXPECT_THAT(readDoubles(r, at(0, "33", "grid/scalar/" + name)), ElementsAreArray(values)) << name;
    }
    // Compares the whole list, so a scalar written beyond the expected ones fails too, for
    // instance a part's energy in the case with NGLBV 6.
    EXPECT_THAT(r.children(at(0, "33", "grid/scalar")), ElementsAreArray(names));
    // The list is used again for the vectors and must start empty.
    names.clear();
    for (const auto& [name, values] : c.vectors) {
      names.push_back(name);
      EXPECT_THAT(readDoubles(r, at(0, "33", "grid/vector/" + name)), ElementsAreArray(values)) << name;
    }
    // Without a vector the group itself must be absent, not merely empty.
    if (names.empty())
      EXPECT_FALSE(r.exists(at(0, "33", "grid/vector")));
    else
      EXPECT_THAT(r.children(at(0, "33", "grid/vector")), ElementsAreArray(names));
    ++step;
  }
}

// Rigid-wall words after the parts and rigid bodies are left out, with one
// warning line per flag.
TEST_F(StateExport, GlobalVariablesReadPastRigidWalls) {
  const iotest::Mesh m = twoHexas();
  const GridProxy mesh = m.proxy();
  Session session(dir() / "out", mesh);
  State s;
  s.globalVars = ramp(6 + 7 * 2 + 4, 100.0);  // two parts and one wall of four words

  // Passing the same flag at each step is what keeps the warning to one line for the run. The
  // exporter sets it when it has warned.
  bool reported = false;
  // The capture spans all three steps, so a repeated warning would make the text longer than the
  // one expected line.
  testing::internal::CaptureStderr();
  for (std::uint64_t step = 0; step < 3; ++step) {
    session.begin(step);
    app::exportGlobalVars(session.exporter, s, 2, 0, 24, &reported);
    session.end();
  }
  const std::string once = testing::internal::GetCapturedStderr();
  EXPECT_EQ(once,
            "(WW) app::exportGlobalVars: The 4 global values after the first 20 are rigid-wall data; "
            "they are not exported.\n");
  EXPECT_TRUE(reported);

  testing::internal::CaptureStderr();
  session.begin(3);
  // Without a flag there is nothing to remember the earlier warning by, so the same line appears
  // again.
  app::exportGlobalVars(session.exporter, s, 2, 0, 24);
  session.end();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), once);
  session.close();

  const Reader r(session.h5File());
  // With two bodies the blocks are internal energies 106 and 107, kinetic energies 108 and 109,
  // velocities 110 to 115, masses 116 and 117, hourglass energies 118 and 119. The wall words 120
  // to 123 follow, so leaving them out shifts nothing.
  EXPECT_THAT(readDoubles(r, at(2, "33", "grid/scalar/mass(PART_1)")), ElementsAre(117.0));
  EXPECT_THAT(readDoubles(r, at(2, "33", "grid/scalar/hourglass energy(PART_1)")), ElementsAre(119.0));
  EXPECT_THAT(readDoubles(r, at(2, "33", "grid/vector/rigid body velocity(PART_1)")),
              ElementsAre(113.0, 114.0, 115.0));
  // The time, three whole-model energies and four scalars for each of the two parts make 12. A
  // thirteenth would mean that wall data got in.
  EXPECT_EQ(r.children(at(2, "33", "grid/scalar")).size(), 1u + 3u + 4u * 2u);
}

TEST_F(StateExport, GlobalVariablesTooFewForThePartsFail) {
  const iotest::Mesh m = twoHexas();
  const GridProxy mesh = m.proxy();
  Session session(dir() / "out", mesh);
  State s;
  // 20 values would be enough for the two parts alone (6 + 7 * 2). The rigid body raises the need
  // to 27, so this also checks that rigid bodies are counted.
  s.globalVars = ramp(20, 0.0);
  session.begin(0);
  EXPECT_EQ(errorOf([&] { app::exportGlobalVars(session.exporter, s, 2, 1, 27); }),
            "app::exportGlobalVars:Cannot export global variables. Size of global variables(=20) does not "
            "match the expected size(=27)");
}

// ---------------------------------------------------------------------------
// Particles

// Raw words of `values` in the given word size, integers or reals.
std::vector<char> wordsOf(int wordSize, bool integer, const std::vector<double>& values) {
  std::vector<char> out;
  for (double v : values) {
    // Room for the larger word; just wordSize bytes of it are appended below. The word size must
    // be 4 or 8, because the branches for anything but 8 fill four bytes.
    char buf[8];
    if (wordSize == 8 && integer) {
      // The conversion drops a fraction, so integer variables should be given whole numbers, as
      // these tests do.
      const auto i = static_cast<std::int64_t>(v);
      std::memcpy(buf, &i, 8);
    } else if (wordSize == 8) {
      std::memcpy(buf, &v, 8);
    } else if (integer) {
      const auto i = static_cast<std::int32_t>(v);
      std::memcpy(buf, &i, 4);
    } else {
      const auto f = static_cast<float>(v);
      std::memcpy(buf, &f, 4);
    }
    out.insert(out.end(), buf, buf + wordSize);
  }
  return out;
}

// Persistent particle values, owned by the test.
struct ParticleGeometry {
  // The order of the members matters: kThree fills them by position as nodes, part ids, radius,
  // mass, inertia.
  std::vector<std::int64_t> nodes, partIds;
  std::vector<double> radius, mass, inertia;
  // Hands over pointers with lengths. Each length comes from its own vector, so a test can give
  // one array a different count from the others. The geometry objects outlive the states they are
  // attached to.
  void attach(DESState& des) const {
    des.setNodes({nodes.data(), nodes.size()});
    des.setPartIds({partIds.data(), partIds.size()});
    des.setRadius({radius.data(), radius.size()});
    des.setMass({mass.data(), mass.size()});
    des.setInertia({inertia.data(), inertia.size()});
  }
};

// Particles with the state variables "Speed" (real) and "Contacts" (integer),
// in particle order.
std::unique_ptr<DESState> particles(int wordSize, const std::vector<double>& speed,
                                    const std::vector<double>& contacts, const ParticleGeometry& geometry,
                                    std::int64_t contactsCode = 1) {
  DESControlBlock block;
  block.NDESE = static_cast<std::int64_t>(speed.size());
  block.NSEV = 2;
  // Code 2 declares a real variable, 1 an integer and 3 a complex one. contactsCode changes the
  // declaration only; the record below keeps its integer word.
  block.variables = {DESVariable(2, "Speed"), DESVariable(contactsCode, "Contacts")};
  auto des = std::make_unique<DESState>(wordSize, block);
  // The number of particles follows from `speed`; `contacts` must be at least as long.
  for (std::size_t p = 0; p < speed.size(); ++p) {
    std::vector<char> words = wordsOf(wordSize, false, {speed[p]});
    const std::vector<char> count = wordsOf(wordSize, true, {contacts[p]});
    words.insert(words.end(), count.begin(), count.end());
    // Takes a bare pointer without a length, so `words` must hold one complete record: Speed, then
    // Contacts, in the order of block.variables.
    des->addParticle_(words.data());
  }
  geometry.attach(*des);
  return des;
}

// Three particles on nodes 1, 2 and 3, in that order.
const ParticleGeometry kThree{{1, 2, 3}, {7, 7, 9}, {0.5, 0.25, 0.125}, {2.0, 3.0, 4.0}, {0.01, 0.02, 0.03}};

// Each particle value goes to the particle's own node: the records lie on
// nodes 6, 4, 5, the mesh's nodes are 4, 5, 6 (ascending).
TEST_F(StateExport, ParticlesOnTheirOwnNodesInTheDatabaseWordSize) {
  struct Case {
    int wordSize;
    hid_t real, integer;
  };
  // A changed order that is not its own inverse: particle 0 goes to the last node, particles 1 and
  // 2 to the first two. Applying the mapping backwards would therefore give a different result.
  ParticleGeometry scrambled = kThree;
  scrambled.nodes = {6, 4, 5};
  for (const Case c : {Case{4, H5T_IEEE_F32LE, H5T_STD_I32LE}, Case{8, H5T_IEEE_F64LE, H5T_STD_I64LE}}) {
    SCOPED_TRACE(c.wordSize);
    const iotest::Mesh m = points(3);
    const GridProxy mesh = m.proxy();
    const NodeNumbers numbers({4, 5, 6}, 6);
    Session session(dir() / ("out" + std::to_string(c.wordSize)), mesh);
    for (std::uint64_t step : {0u, 1u}) {
      State s;
      // Moves the values of particle 0 between the steps, so the state variables have to be
      // written anew while the persistent values stay the same.
      const double shift = static_cast<double>(step);
      s.desState = particles(c.wordSize, {1.5 + shift, 2.5, 3.5}, {7 + shift, 8, 9}, scrambled);
      session.begin(step);
      session.states.exportStep(session.exporter, mesh, s, step, numbers.view());
      session.end();
    }
    session.close();

    const Reader r(session.h5File());
    EXPECT_THAT(r.children(at(0, "03", "node/scalar")),
                ElementsAre("Contacts", "Inertia", "Mass", "PartId", "Radius", "Speed", "globalDynaNodeIds"));
    // Nodes 4, 5, 6 carry particles 1, 2, 0.
    EXPECT_TRUE(r.storedAs(at(0, "03", "node/scalar/PartId"), H5T_STD_I64LE));
    // Particles 1, 2, 0 have part ids 7, 9, 7; in record order it would be 7, 7, 9.
    EXPECT_THAT(r.read<std::int64_t>(at(0, "03", "node/scalar/PartId"), H5T_NATIVE_INT64),
                ElementsAre(7, 9, 7));
    const std::pair<const char*, std::vector<double>> persistent[] = {
        {"Radius", {0.25, 0.125, 0.5}}, {"Mass", {3.0, 4.0, 2.0}}, {"Inertia", {0.02, 0.03, 0.01}}};
    for (const auto& [name, values] : persistent) {
      // Persistent values are stored as 8-byte reals for both word sizes; only the state variables
      // follow the word size of the database.
      EXPECT_TRUE(r.storedAs(at(0, "03", std::string("node/scalar/") + name), H5T_IEEE_F64LE)) << name;
      EXPECT_EQ(readDoubles(r, at(0, "03", std::string("node/scalar/") + name)), values) << name;
    }
    // Each step builds a new particle record, yet the persistent values of step 1 must be links to
    // step 0.
    for (const char* name : {"PartId", "Radius", "Mass", "Inertia"}) {
      const std::string later = at(1, "03", std::string("node/scalar/") + name);
      ASSERT_EQ(r.linkType(later), H5L_TYPE_SOFT) << name;
      EXPECT_EQ(r.softTarget(later), at(0, "03", std::string("node/scalar/") + name));
    }
    for (std::uint64_t step : {0u, 1u}) {
      const std::string speed = at(step, "03", "node/scalar/Speed");
      const std::string contacts = at(step, "03", "node/scalar/Contacts");
      ASSERT_EQ(r.linkType(speed), H5L_TYPE_HARD);
      EXPECT_TRUE(r.storedAs(speed, c.real));
      EXPECT_TRUE(r.storedAs(contacts, c.integer));
      const double shift = static_cast<double>(step);
      // The shifted particle 0 sits on node 6 and so comes last. Halves and small whole numbers
      // are exact in 4-byte reals too, which allows an exact comparison.
      EXPECT_THAT(readDoubles(r, speed), ElementsAre(2.5, 3.5, 1.5 + shift));
      EXPECT_THAT(readDoubles(r, contacts), ElementsAre(8, 9, 7 + shift));
    }
  }
}

// Particle data go to the particle mesh only, and only from a state that has them.
TEST_F(StateExport, ParticlesOnlyOnTheParticleMesh) {
  const iotest::Mesh hexas = twoHexas();
  const iotest::Mesh dots = points(3);
  const NodeNumbers hexNumbers = numbersFor(hexas.proxy());
  const NodeNumbers dotNumbers({1, 2, 3}, 3);

  Session onSolids(dir() / "solids", hexas.proxy());
  State withParticles;
  // The particle record is complete, so the kind of mesh is what keeps it out of the solids'
  // output.
  withParticles.desState = particles(8, {1, 2, 3}, {1, 2, 3}, kThree);
  onSolids.begin(0);
  onSolids.states.exportStep(onSolids.exporter, hexas.proxy(), withParticles, 0, hexNumbers.view());
  onSolids.end();
  onSolids.close();

  Session withoutData(dir() / "points", dots.proxy());
  // A state without a particle record on the particle mesh: the node numbers are still written,
  // and no error is raised.
  const State plain;
  withoutData.begin(0);
  withoutData.states.exportStep(withoutData.exporter, dots.proxy(), plain, 0, dotNumbers.view());
  withoutData.end();
  withoutData.close();

  EXPECT_THAT(Reader(onSolids.h5File()).children(at(0, "33", "node/scalar")),
              ElementsAre("globalDynaNodeIds"));
  EXPECT_THAT(Reader(withoutData.h5File()).children(at(0, "03", "node/scalar")),
              ElementsAre("globalDynaNodeIds"));
}

// Arrays whose length is not the particle mesh's node count are not written:
// the exporter would read that many values from them.
TEST_F(StateExport, ParticleArraysOfAnotherCountAreLeftOut) {
  const iotest::Mesh m = points(3);
  const GridProxy mesh = m.proxy();
  const NodeNumbers numbers({1, 2, 3}, 3);
  ParticleGeometry geometry = kThree;
  // One radius short, while the three node numbers still match the mesh, so the check of the
  // particle positions passes and the array lengths decide.
  geometry.radius = {0.5, 0.25};
  Session session(dir() / "out", mesh);

  std::string warnings[2];
  for (std::uint64_t step : {0u, 1u}) {
    State s;
    // Four records against three nodes: the state variables no longer fit, though the attached
    // nodes, part ids, masses and inertias still do.
    s.desState = particles(8, {1, 2, 3, 4}, {1, 2, 3, 4}, geometry);
    testing::internal::CaptureStderr();
    session.begin(step);
    session.states.exportStep(session.exporter, mesh, s, step, numbers.view());
    session.end();
    warnings[step] = testing::internal::GetCapturedStderr();
  }
  session.close();

  const std::string variables =
      "(WW) app::StateExporter::exportDESVariables_: The state holds 4 particles, the particle mesh 3 "
      "nodes; the particle state variables are not written.\n";
  // The persistent arrays are judged with the first step, so the Radius warning comes once. The
  // state variables are judged per step, so theirs comes back in step 1.
  EXPECT_EQ(warnings[0],
            "(WW) app::StateExporter::exportDESGeometry_: 'Radius' holds 2 values for the 3 nodes of the "
            "particle mesh; it is not written.\n" +
                variables);
  EXPECT_EQ(warnings[1], variables);
  const Reader r(session.h5File());
  // In step 1 Radius must be missing as well: since step 0 holds no such dataset, a link to it
  // would lead nowhere.
  for (std::uint64_t step : {0u, 1u})
    EXPECT_THAT(r.children(at(step, "03", "node/scalar")),
                ElementsAre("Inertia", "Mass", "PartId", "globalDynaNodeIds"));
}

// Particles that do not sit one each on the mesh's nodes have no node to
// carry their values: nothing of them is written, in no step.
TEST_F(StateExport, ParticlesOffTheMeshNodesAreLeftOut) {
  const iotest::Mesh m = points(3);
  const GridProxy mesh = m.proxy();
  const NodeNumbers numbers({1, 2, 3}, 4);
  // In turn: node 1 taken twice and node 3 left empty; node 4, which is among the 4 nodes of the
  // database but not in the mesh; node 5, beyond them all; and one particle too few.
  const std::vector<std::int64_t> nodeSets[] = {{1, 1, 2}, {1, 2, 4}, {1, 2, 5}, {1, 2}};
  std::uint64_t k = 0;
  for (const std::vector<std::int64_t>& nodes : nodeSets) {
    SCOPED_TRACE(k);
    ParticleGeometry geometry = kThree;
    geometry.nodes = nodes;
    // The trace above reads k before it is incremented here, so the trace and the folder name
    // carry the same number.
    Session session(dir() / ("out" + std::to_string(k++)), mesh);
    for (std::uint64_t step : {0u, 1u}) {
      State s;
      s.desState = particles(8, {1, 2, 3}, {1, 2, 3}, geometry);
      testing::internal::CaptureStderr();
      session.begin(step);
      session.states.exportStep(session.exporter, mesh, s, step, numbers.view());
      session.end();
      // The count in the message is that of the attached node numbers: for the last set it says 2,
      // although the state holds three records. Unlike the Radius warning above, this one is
      // repeated in each step.
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "(WW) app::StateExporter::exportDES_: The " + std::to_string(nodes.size()) +
                    " particles do not sit one each on the 3 nodes of the particle mesh; the particle data "
                    "are not written.\n");
    }
    session.close();
    const Reader r(session.h5File());
    for (std::uint64_t step : {0u, 1u})
      EXPECT_THAT(r.children(at(step, "03", "node/scalar")), ElementsAre("globalDynaNodeIds"));
  }
}

// A particle record with blocks of any length and a free word size.
struct FakeParticles {
  // The cases fill the first four members by position and leave `words` and `name` at their
  // defaults, so new members belong after these four.
  std::int64_t size = 8;
  std::int64_t particles = 3;
  std::vector<std::int64_t> values;
  std::vector<DESFlag_F> forms;
  // 128 bytes, more than the largest case needs: 6 values of 8 bytes.
  std::vector<double> words = std::vector<double>(16, 1.0);

  std::size_t numVarsPerParticle() const { return values.size(); }
  std::int64_t wordSize() const { return size; }
  std::int64_t numParticles() const { return particles; }
  // Counts the values of the whole variable, not per particle: 6 values for 3 particles are two
  // each.
  std::int64_t numValues(std::size_t i) const { return values.at(i); }
  DESFlag_F variableType(std::size_t i) const { return forms.at(i); }
  const std::string& variableName(std::size_t) const { return name; }
  const char* dataBlock(std::size_t) const { return reinterpret_cast<const char*>(words.data()); }
  std::string name = "V";
};

TEST_F(StateExport, ParticleVariablesItCannotWrite) {
  const iotest::Mesh m = points(3);
  const GridProxy mesh = m.proxy();
  const NodeNumbers numbers({1, 2, 3}, 3);
  const std::string where = "app::StateExporter::exportDESVariables_:";

  // Through the state exporter, from the particle record of a state.
  {
    Session session(dir() / "complex", mesh);
    State s;
    // Declares Contacts as complex, the second variable after a real Speed.
    s.desState = particles(4, {1, 2, 3}, {1, 2, 3}, kThree, 3);
    session.begin(0);
    EXPECT_EQ(errorOf([&] { session.states.exportStep(session.exporter, mesh, s, 0, numbers.view()); }),
              where + "This data type(=COMPLEX) is currently not supported!");
    // The step was begun but not ended when the export failed; closing the session still leaves a
    // file that can be read.
    session.close();
    // The variable before the failing one is written.
    EXPECT_TRUE(Reader(session.h5File()).exists(at(0, "03", "node/scalar/Speed")));
  }

  struct Case {
    const char* what;
    FakeParticles particles;
    std::string error;
  };
  // In the first case the second variable has both a wrong size and an unsupported form, and the
  // size must be reported. In the last case form and count are fine, which leaves the word size.
  const Case cases[] = {
      {"two values per particle, size before form", {8, 3, {3, 6}, {DESFlag_F::REAL, DESFlag_F::COMPLEX}},
       where + "Inconsistent sizes: varLength(=6) != numParticles(=3)"},
      {"combined form", {8, 3, {3}, {DESFlag_F::COMBINED}},
       where + "This data type(=COMBINED) is currently not supported!"},
      {"word size 2", {2, 3, {3}, {DESFlag_F::REAL}}, where + "Unknown wordSize(=2)"},
  };
  std::uint64_t k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(dir() / ("fake" + std::to_string(k++)), mesh);
    session.begin(0);
    // With {0, 1, 2} particles and nodes stand in the same order, so the mapping plays no part in
    // the errors.
    EXPECT_EQ(errorOf([&] { app::exportParticleVariables(session.exporter, mesh, c.particles, {0, 1, 2}); }),
              c.error);
    session.close();
  }
}

}  // namespace
