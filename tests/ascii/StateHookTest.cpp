/*
 * Checks how a hook turns the time blocks of a spcforc text file into a node vector field named
 * SPCFORC on d3plot states. The tests write the text to a temporary directory, parse it and give
 * the hook the address of the pointer that owns the parser. The hook keeps track of the forces it
 * wrote last and their step, so the order of the apply() calls decides whether a state gets values
 * or a link to an earlier step. Helpers read either one back from the state. The last suite
 * repeats this on databases written to disk.
 */
#include "ascii/StateHook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AsciiFiles.h"
#include "ascii/Parser.h"
#include "d3plot/StateParser.h"
#include "d3plot/StateViewer.h"
#include "convert/D3plotMeshes.h"
#include "support/ErrorText.h"

namespace {

namespace fs = std::filesystem;
using asciitest::nodeLine;
using asciitest::parameterText;
using asciitest::timeLine;
using asciitest::writeText;
using d3plot::detail::Field;
using d3plot::detail::State;
using testing::ElementsAre;

// A parser over a spcforc file with the given text, built in its own directory.
class ParserFiles {
 public:
  // The spcforc file is written first because the parameter file has to carry its path. Validity
  // is checked with EXPECT, since gtest's ASSERT macros return from the function and do not
  // compile in a constructor.
  explicit ParserFiles(const std::string& spcforc, const std::string& defaultForce = "[0, 0, -1]") {
    const fs::path forces = writeText(dir_.path() / "spcforc", spcforc);
    const fs::path params =
        writeText(dir_.path() / "params.json", parameterText(forces.string(), defaultForce));
    parser = std::make_unique<ascii::Parser>(ascii::ParameterFile(params));
    EXPECT_TRUE(parser->isValid());
  }
  // The hook is given the address of this pointer, not of the parser, so a test can release the
  // parser behind a living hook. Keep the ParserFiles object alive as long as its hooks are used.
  std::unique_ptr<ascii::Parser> parser;

 private:
  fixture::TempDir dir_;
};

// A mesh view of `numNodes` nodes and the node view over the given d3plot node numbers.
struct Mesh {
  // `used` is moved into `nodes` before the body runs, so the body has to read `nodes`. The view
  // needs the largest number besides the count: nodes {2, 5, 6} give numNodes 3 and largest 6.
  explicit Mesh(std::vector<std::int64_t> used, std::uint64_t dimMesh = 3, std::uint64_t dimWorld = 3)
      : nodes(std::move(used)) {
    proxy.dimWorld = dimWorld;
    proxy.dimMesh = dimMesh;
    proxy.numEntities = 1;
    proxy.numNodes = nodes.size();
    for (std::int64_t n : nodes) largest = std::max(largest, static_cast<std::uint64_t>(n));
  }
  NodeMapView view() const { return NodeMapView(nodes.data(), nodes.size(), largest); }

  GridProxy proxy;
  std::vector<std::int64_t> nodes;
  std::uint64_t largest = 0;
};

State stateAt(double time) {
  State s;
  s.time = time;
  return s;
}

// Returns a pointer to a field the state owns, or null when there is none; it must not outlive the
// state. A second field of that name is a test failure, reported with EXPECT because ASSERT cannot
// leave a function that returns a value.
const Field* spcforcOf(const State& s) {
  const Field* found = nullptr;
  for (const auto& f : s.fields) {
    if (f->name != "SPCFORC") continue;
    EXPECT_EQ(found, nullptr) << "two SPCFORC fields";
    found = f.get();
  }
  return found;
}

// A missing field gives an empty vector, so the caller's comparison fails without a null
// dereference. A linked field is a failure too: a match proves that the step holds its own values.
std::vector<double> forcesOf(const State& s) {
  const Field* f = spcforcOf(s);
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return {};
  EXPECT_FALSE(f->link.active());
  return f->data;
}

// The step a linked field refers to; -1 for a field with data.
std::int64_t linkOf(const State& s) {
  const Field* f = spcforcOf(s);
  EXPECT_NE(f, nullptr);
  if (f == nullptr || !f->link.active()) return -1;
  // Besides its link, such a field carries an array of zeros; the real values are those of the
  // target step.
  EXPECT_THAT(f->data, testing::Each(0.0));
  return static_cast<std::int64_t>(f->link.target());
}

// The block at time 0 lists nodes 1 and 3, the one at 0.002 node 2 alone. On a mesh of nodes 1 to
// 3 both blocks therefore leave a gap for the default force.
const std::string kTwoBlocks = asciitest::kHeading + timeLine("0.00000E+00") + nodeLine(1, "1 2 3") +
                               nodeLine(3, "4 5 6") + asciitest::kResultants + "\n" +
                               timeLine("2.00000E-03") + nodeLine(2, "7 8 9") + asciitest::kResultants;

TEST(StateHook, AddsANodeVectorField) {
  const ParserFiles files(kTwoBlocks);
  ascii::StateHook hook(&files.parser);
  const Mesh mesh({1, 2, 3});
  State s = stateAt(0.0);
  // A field that is there beforehand shows that the hook appends: the stress stays at index 0 and
  // SPCFORC follows at index 1.
  s.addField_(Field{EntityType::Cell, "Stress", 3, 3, 1, {6}, std::vector<double>(6, 1.0), {}});
  hook.apply(mesh.proxy, mesh.view(), s, 0);
  ASSERT_EQ(s.fields.size(), 2u);
  EXPECT_EQ(s.fields[0]->name, "Stress");
  const Field& f = *s.fields[1];
  EXPECT_EQ(f.entity, EntityType::Node);
  EXPECT_EQ(f.name, "SPCFORC");
  EXPECT_EQ(f.dimFrom, 3);
  EXPECT_EQ(f.dimTo, 3);
  EXPECT_EQ(f.rank, 1);
  EXPECT_THAT(f.dims, ElementsAre(3u));
  EXPECT_FALSE(f.link.active());
  // Unlisted node 2 takes the default force.
  EXPECT_THAT(f.data, ElementsAre(1, 2, 3, 0, 0, -1, 4, 5, 6));
  // The per-step export selects it with the mesh's node fields.
  std::vector<std::string> selected;
  for (const auto& field : StateViewer(3, 3, 1, s)) selected.push_back(field->name);
  EXPECT_THAT(selected, ElementsAre("Stress", "SPCFORC"));
}

TEST(StateHook, StatesTakeTheLatestBlockNotAfterThemAndLinkToTheStepThatHoldsIt) {
  const ParserFiles files(kTwoBlocks);
  ascii::StateHook hook(&files.parser);
  const Mesh mesh({1, 2, 3});
  // Exported steps 10, 12, 14, 16 (every second state).
  std::vector<State> states;
  for (double t : {0.0, 0.001, 0.002, 0.003}) states.push_back(stateAt(t));
  // Steps 10, 12, 14 and 16 differ from the loop index, so a link that held 0 or 2 would be told
  // from one that holds the step given to apply(), 10 or 14.
  for (std::size_t k = 0; k < states.size(); ++k) hook.apply(mesh.proxy, mesh.view(), states[k], 10 + 2 * k);
  EXPECT_THAT(forcesOf(states[0]), ElementsAre(1, 2, 3, 0, 0, -1, 4, 5, 6));
  EXPECT_EQ(linkOf(states[1]), 10);
  EXPECT_EQ(spcforcOf(states[1])->data.size(), 9u);  // the per-step export selects it as a node field
  EXPECT_THAT(forcesOf(states[2]), ElementsAre(0, 0, -1, 7, 8, 9, 0, 0, -1));
  EXPECT_EQ(linkOf(states[3]), 14);
}

// Block times as the solver prints them; node 1's force tells the blocks apart.
std::string printedTimes() {
  std::string text = asciitest::kHeading;
  // The force is the position in this list counted from 1: a state that takes the block at
  // 7.00000E-01 gets force 5.
  const char* times[] = {"-1.00000E+00", "-3.00000E-01", " 0.00000E+00", " 1.23457E-01",
                         " 7.00000E-01", " 7.01000E-01", " 1.23457E+03"};
  for (int k = 0; k < 7; ++k) {
    const std::string f = std::to_string(k + 1);
    text += timeLine(times[k]) + nodeLine(1, f + " " + f + " " + f) + asciitest::kResultants + "\n";
  }
  return text;
}

// State times are mostly single precision: a state at a block's output time
// takes that block even when the printed block time lies a little after it.
TEST(StateHook, AStateAtAPrintedBlockTimeTakesThatBlock) {
  const ParserFiles files(printedTimes());
  const Mesh mesh({1});
  // Pairs of state time and expected force. They bracket the tolerance from both sides: 1234.567
  // against 1234.57 is a relative gap of about 2.4e-6 and has to match, while 0.69998 against 0.7,
  // about 2.9e-5, must not.
  const std::pair<double, double> cases[] = {
      {static_cast<double>(0.7f), 5},        // 0.69999998... against 7.00000E-01
      {static_cast<double>(0.1234567f), 4},  // printed rounded up to 1.23457E-01
      {static_cast<double>(1234.567f), 7},   // the same relative gap far from 1
      {static_cast<double>(-0.3f), 2},       // -0.30000001... against -3.00000E-01
      {0.0, 3},
      {0.7005, 5},                           // between two blocks: the earlier one
      {static_cast<double>(0.701f), 6},      // blocks 1e-3 apart stay apart
      {0.69998, 4},                          // 3e-5 before a block is before it
      {-2.0, 1},                             // before all blocks: the first
  };
  for (const auto& [t, force] : cases) {
    // A new hook has written no forces yet, so the case gets values, not a link, whatever the
    // order of the list.
    ascii::StateHook hook(&files.parser);
    State s = stateAt(t);
    hook.apply(mesh.proxy, mesh.view(), s, 0);
    EXPECT_THAT(forcesOf(s), ElementsAre(force, force, force)) << t;
  }
}

TEST(StateHook, StatesNearTheSamePrintedBlockTimeLinkToTheFirstOfThem) {
  const ParserFiles files(printedTimes());
  ascii::StateHook hook(&files.parser);
  const Mesh mesh({1});
  std::vector<State> states;
  // The first three times take the block at 0.7. Step 0 writes its forces, and steps 1 and 2 both
  // link straight to step 0, not one to the next. The fourth time takes the block at 0.701 and
  // gets new values.
  for (double t : {static_cast<double>(0.7f), 0.7, 0.7005, static_cast<double>(0.701f)})
    states.push_back(stateAt(t));
  for (std::size_t k = 0; k < states.size(); ++k) hook.apply(mesh.proxy, mesh.view(), states[k], k);
  EXPECT_THAT(forcesOf(states[0]), ElementsAre(5, 5, 5));
  EXPECT_EQ(linkOf(states[1]), 0);
  EXPECT_EQ(linkOf(states[2]), 0);
  EXPECT_THAT(forcesOf(states[3]), ElementsAre(6, 6, 6));
}

TEST(StateHook, TheDefaultParameterFileGivesZerosToUnlistedNodes) {
  const ParserFiles files(kTwoBlocks, "[0.0, 0.0, 0.0]");
  ascii::StateHook hook(&files.parser);
  const Mesh mesh({1, 2, 3, 4});
  State s = stateAt(0.002);
  hook.apply(mesh.proxy, mesh.view(), s, 0);
  EXPECT_THAT(forcesOf(s), ElementsAre(0, 0, 0, 7, 8, 9, 0, 0, 0, 0, 0, 0));
}

// Only the forces written last are linked, whatever the times before.
TEST(StateHook, LinksOnlyToTheForcesWrittenLast) {
  const ParserFiles files(timeLine("-5.0") + nodeLine(1, "1 1 1") + "\n" + timeLine("1.0") +
                          nodeLine(1, "2 2 2"));
  ascii::StateHook hook(&files.parser);
  const Mesh mesh({1});
  // The second number is the expected link target, or -1 for values. Time 1.5 lies after the block
  // at 1.0, whose forces step 2 wrote, so step 3 links to 2.
  const std::pair<double, std::int64_t> series[] = {
      {-7.0, -1},  // before the first block: its forces, as data even though -5 < -1
      {-6.0, 0},   {2.0, -1}, {1.5, 2},
      {-5.0, -1},  // back in time: the forces of -5 again as data, not a link to step 2
      {-4.0, 4},
  };
  std::vector<State> states;
  for (const auto& [t, link] : series) states.push_back(stateAt(t));
  for (std::size_t k = 0; k < states.size(); ++k) hook.apply(mesh.proxy, mesh.view(), states[k], k);
  for (std::size_t k = 0; k < states.size(); ++k) EXPECT_EQ(linkOf(states[k]), series[k].second) << k;
  EXPECT_THAT(forcesOf(states[0]), ElementsAre(1, 1, 1));
  EXPECT_THAT(forcesOf(states[2]), ElementsAre(2, 2, 2));
  EXPECT_THAT(forcesOf(states[4]), ElementsAre(1, 1, 1));
}

TEST(StateHook, AddsNothingWithoutParserOrToOtherMeshes) {
  ParserFiles files(kTwoBlocks);
  // Shell, flat and beam each miss the three-dimensional mesh in three-dimensional space: by mesh
  // dimension 2, world dimension 2 and mesh dimension 1.
  const Mesh solid({1, 2, 3}), shell({1, 2, 3}, 2), flat({1, 2, 3}, 3, 2), beam({1, 2}, 1);
  for (const Mesh* m : {&shell, &flat, &beam}) {
    ascii::StateHook hook(&files.parser);
    State s = stateAt(0.0);
    hook.apply(m->proxy, m->view(), s, 0);
    EXPECT_TRUE(s.fields.empty()) << m->proxy.dimMesh << m->proxy.dimWorld;
  }
  const std::unique_ptr<ascii::Parser> none;
  ascii::StateHook noParser(&none);
  State s = stateAt(0.0);
  noParser.apply(solid.proxy, solid.view(), s, 0);
  EXPECT_TRUE(s.fields.empty());

  // A parser that is not valid holds no reader.
  testing::internal::CaptureStderr();
  const auto invalid = std::make_unique<ascii::Parser>(ascii::ParameterFile("no such parameter file"));
  // The capture ends before the ASSERT, which may return early: gtest allows one stderr capture at
  // a time, and one left open would break the next test that starts its own.
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(invalid->isValid());
  ascii::StateHook(&invalid).apply(solid.proxy, solid.view(), s, 0);
  EXPECT_TRUE(s.fields.empty());

  // The hook reads the slot at each call: a parser released later adds nothing.
  ascii::StateHook hook(&files.parser);
  hook.apply(solid.proxy, solid.view(), s, 0);
  EXPECT_EQ(s.fields.size(), 1u);
  files.parser.reset();
  State later = stateAt(0.002);
  hook.apply(solid.proxy, solid.view(), later, 1);
  EXPECT_TRUE(later.fields.empty());
}

TEST(StateHook, ASpcforcFileWithoutTimeBlocksAddsNothingAndWarnsOnce) {
  const ParserFiles files(asciitest::kHeading);
  // The same hook sees the three states. Comparing the whole captured text then fails if the
  // warning comes again with the second or third.
  ascii::StateHook hook(&files.parser);
  const Mesh mesh({1, 2});
  testing::internal::CaptureStderr();
  for (std::uint64_t k = 0; k < 3; ++k) {
    State s = stateAt(0.001 * k);
    hook.apply(mesh.proxy, mesh.view(), s, k);
    EXPECT_TRUE(s.fields.empty());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "(WW) ascii::StateHook: The spcforc file holds no output time. SPCFORC is skipped!\n");
}

TEST(StateHook, NodesAreMatchedThroughTheNodeViewAndTheUserNumbers) {
  const ParserFiles files(timeLine("0.0") + nodeLine(1, "1 1 1") + nodeLine(5, "5 5 5") +
                          nodeLine(6, "6 6 6") + nodeLine(15, "15 15 15") + nodeLine(42, "42 42 42"));
  State s = stateAt(0.0);

  // Nodes 1 to N without arbitrary numbering: file node 5 is mesh node 4.
  const Mesh all({1, 2, 3, 4, 5, 6});
  // Forces are stored by position in the mesh: node 5 is at position 4 and fills entries 12 to 14.
  ascii::StateHook(&files.parser).apply(all.proxy, all.view(), s, 0);
  EXPECT_THAT(forcesOf(s), ElementsAre(1, 1, 1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 5, 5, 5, 6, 6, 6));

  // A mesh of the nodes 2, 5 and 6 only: node 1 and 42 are not its nodes.
  const Mesh some({2, 5, 6});
  // A new state is needed, because the old one already holds an SPCFORC field and a second would
  // fail the check in spcforcOf().
  s = stateAt(0.0);
  ascii::StateHook(&files.parser).apply(some.proxy, some.view(), s, 0);
  EXPECT_THAT(forcesOf(s), ElementsAre(0, 0, -1, 5, 5, 5, 6, 6, 6));

  // User number of node k is 10 + k: the file's 15 is node 5; its 5 and 6 are nobody's.
  s = stateAt(0.0);
  // The list is indexed by d3plot node number, not by mesh position: node 5 takes the fifth entry,
  // 15, although it comes second in this mesh. Nodes 2 and 6 become 12 and 16, which the file does
  // not list.
  ascii::StateHook(&files.parser, {11, 12, 13, 14, 15, 16}).apply(some.proxy, some.view(), s, 0);
  EXPECT_THAT(forcesOf(s), ElementsAre(0, 0, -1, 15, 15, 15, 0, 0, -1));
}

TEST(StateHook, AUserNumberWithoutASpcforcIndexTakesTheDefaultForceAfterOneWarning) {
  constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
  // The file lists a node 1, but mesh node 1 has another user number. The force 1 1 1 must not
  // reach it through its d3plot number.
  const ParserFiles files(timeLine("0.0") + nodeLine(1, "1 1 1") + nodeLine(2, "2 2 2") + "\n" +
                          timeLine("1.0") + nodeLine(2, "3 3 3"));
  const Mesh mesh({1, 2, 3});
  ascii::StateHook hook(&files.parser, {kLowest, 2, kLowest});
  State first = stateAt(0.0), second = stateAt(1.0);
  // Nodes 1 and 3 share the number that cannot be matched, and two states are exported. The single
  // expected warning thus covers repeats over nodes as well as over states.
  testing::internal::CaptureStderr();
  hook.apply(mesh.proxy, mesh.view(), first, 0);
  hook.apply(mesh.proxy, mesh.view(), second, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "(WW) ascii::StateHook: Node 1 has the user node number -9223372036854775808, which no spcforc "
            "line can name. It takes the default force.\n");
  EXPECT_THAT(forcesOf(first), ElementsAre(0, 0, -1, 2, 2, 2, 0, 0, -1));
  EXPECT_THAT(forcesOf(second), ElementsAre(0, 0, -1, 3, 3, 3, 0, 0, -1));
}

TEST(StateHook, ANodeViewThatDoesNotFitIsAnError) {
  const ParserFiles files(kTwoBlocks);
  const Mesh mesh({1, 2, 3}), other({1, 2});
  State s = stateAt(0.0);
  ascii::StateHook hook(&files.parser);
  // The proxy counts three nodes, the view two. This error and the next have to come before a
  // field is added, which the empty list at the end confirms.
  EXPECT_EQ(testsupport::errorOf([&] { hook.apply(mesh.proxy, other.view(), s, 0); }),
            "ascii::StateHook::addSpcforcField_: The node view holds 2 nodes, the mesh 3.");
  ascii::StateHook shortNumbering(&files.parser, {101, 102});
  EXPECT_EQ(testsupport::errorOf([&] { shortNumbering.apply(mesh.proxy, mesh.view(), s, 0); }),
            "ascii::StateHook::spcforcIndex_: Node 3 has no user node number (2 given).");
  EXPECT_TRUE(s.fields.empty());
}

// Databases written in both word sizes, with and without arbitrary numbering:
// a shell on nodes 1, 2, 7, 8 and a hexahedron on nodes 3 to 6 and 9 to 12.
struct DatabaseCase {
  int wordSize;
  bool numbering;
};

class StateHookOnDatabase : public testing::TestWithParam<DatabaseCase> {};

TEST_P(StateHookOnDatabase, ForcesReachTheSolidMeshOnly) {
  const DatabaseCase c = GetParam();
  fixture::D3plotWriter w(c.wordSize);
  w.model.titles.header("spcforc hook");
  for (int n = 0; n < 12; ++n) w.model.nodes.push_back({double(n % 3), double(n / 3 % 2), double(n / 6)});
  w.model.shells = {{{1, 2, 8, 7}, 1}};
  w.model.solids = {{{3, 4, 5, 6, 9, 10, 11, 12}, 2}};
  if (c.numbering) {
    w.model.narbs = meshtest::narbsFor(w.model, {100, 200});
    // The user numbers are unsorted and overlap with the d3plot numbers: 5 is node 5 in the plain
    // runs but node 12 here, so a mix-up of the two shows in the forces.
    w.model.narbs->nusern = {50, 40, 30, 20, 10, 60, 70, 80, 90, 100, 110, 5};
  }
  for (double t : {0.0, 0.5, 1.0}) {
    fixture::State st;
    st.time = t;
    st.globals.assign(1, 0.0);
    st.displacements.assign(12, {0, 0, 0});
    w.states.push_back(st);
  }
  const meshtest::Written written(w);
  const meshtest::Readers db(written.root());
  const app::Grids grids(db.parser.header(), db.grid, db.tet10, db.des);
  const d3plot::StateParser states(db.files, db.address);

  // The lines are out of node order and serve both numberings. Plain, 3, 5 and 12 are on the
  // solid, 1 is on the shell alone, and 30 and 110 exceed the twelve nodes. With user numbers, 30,
  // 110 and 5 are nodes 3, 11 and 12, and 1, 3 and 12 name no node.
  const ParserFiles files(timeLine("0.0") + nodeLine(3, "3 3 3") + nodeLine(12, "12 12 12") +
                          nodeLine(5, "5 5 5") + nodeLine(1, "1 1 1") + nodeLine(30, "30 30 30") +
                          nodeLine(110, "110 110 110") + "\n" +
                          timeLine("1.0") + nodeLine(5, "-5 -5 -5"));
  ascii::StateHook hook(&files.parser, db.narbs ? db.narbs->NUSERN() : std::vector<std::int64_t>{});

  std::vector<State> solid;
  // One hook serves the meshes in order of dimension, so it sees the shell's states before the
  // solid's. That pass must leave nothing to link to: the solid's step 0 is expected to hold
  // values.
  for (std::uint64_t d = 0; d < 4; ++d) {
    if (!grids.hasDim(d)) continue;
    const NodeMapView view = grids.nodeMapper().view(d);
    for (std::int64_t i = 0; i < states.maxNumStates(); ++i) {
      const d3plot::StateLocation where = states.locate(i);
      if (!where.inFile) continue;
      State s = states.readState(where, view);
      if (s.time == -999999.0) continue;  // the end marker's slot, skipped as the driver does
      hook.apply(grids.proxy(d), view, s, static_cast<std::uint64_t>(i));
      if (d == 3) {
        EXPECT_EQ(StateViewer(3, grids.proxy(3).numNodes, 1, s).size(), 2u);  // deformed state and SPCFORC
        solid.push_back(std::move(s));
      } else {
        EXPECT_EQ(spcforcOf(s), nullptr) << "dimension " << d;
      }
    }
  }
  // These guard against loops that checked nothing: without a shell mesh the branch that expects
  // no field would not have run, and the three solid states are indexed below.
  ASSERT_TRUE(grids.hasDim(2));
  ASSERT_EQ(solid.size(), 3u);
  ASSERT_EQ(grids.proxy(3).numNodes, 8u);
  const double u = -1;  // the default force's z
  if (!c.numbering) {
    // Internal nodes 3, 4, 5, 6, 9, 10, 11, 12.
    EXPECT_EQ(forcesOf(solid[0]), std::vector<double>({3., 3, 3, 0, 0, u, 5, 5, 5, 0, 0, u,  //
                                                      0., 0, u, 0, 0, u, 0, 0, u, 12, 12, 12}));
    // The block at 1.0 lists node 5 alone. Forces of the block before do not carry over, so nodes
    // 3 and 12 are back at the default.
    EXPECT_EQ(forcesOf(solid[2]), std::vector<double>({0., 0, u, 0, 0, u, -5, -5, -5, 0, 0, u,  //
                                                      0., 0, u, 0, 0, u, 0, 0, u, 0, 0, u}));
  } else {
    // User numbers 30, 20, 10, 60, 90, 100, 110, 5.
    EXPECT_EQ(forcesOf(solid[0]), std::vector<double>({30., 30, 30, 0, 0, u, 0, 0, u, 0, 0, u,  //
                                                      0., 0, u, 0, 0, u, 110, 110, 110, 5, 5, 5}));
    EXPECT_EQ(forcesOf(solid[2]), std::vector<double>({0., 0, u, 0, 0, u, 0, 0, u, 0, 0, u,  //
                                                      0., 0, u, 0, 0, u, 0, 0, u, -5, -5, -5}));
  }
  // Time 0.5 comes before the block at 1.0, so it shares the forces that step 0 wrote.
  EXPECT_EQ(linkOf(solid[1]), 0);
}

INSTANTIATE_TEST_SUITE_P(WordSizesAndNumbering, StateHookOnDatabase,
                         testing::Values(DatabaseCase{4, false}, DatabaseCase{8, false},
                                         DatabaseCase{4, true}, DatabaseCase{8, true}),
                         [](const testing::TestParamInfo<DatabaseCase>& info) {
                           return "Words" + std::to_string(info.param.wordSize) +
                                  (info.param.numbering ? "UserNumbers" : "Plain");
                         });

}  // namespace
