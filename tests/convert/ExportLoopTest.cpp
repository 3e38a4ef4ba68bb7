// The export of the selected states on a fixture with a solid and a shell
// mesh: when the ASCII hook is made and what it sees, where an interruption
// and a selection without states end the export, and what the run's summary
// is told.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <climits>
#include <cstdint>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "convert/D3plotMeshes.h"
#include "convert/ExportLoop.h"
#include "convert/Model.h"
#include "convert/RunFiles.h"
#include "core/RunInfo.h"
#include "core/StagedOutput.h"
#include "io/H5TestSupport.h"
#include "support/D3plotWriter.h"
#include "support/StagedCommit.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

// A unit cube and a plate on ten nodes with arbitrary numbering (user node
// numbers 1001 and up), and `numStates` states of positions and global values.
fixture::D3plotWriter cubeAndPlate(int numStates) {
  fixture::D3plotWriter w(4);
  w.header.title = "cube and plate";
  auto& m = w.model;
  m.nodes = meshtest::cubeNodes();
  m.solids = {{{1, 2, 3, 4, 5, 6, 7, 8}, 1}};
  m.shells = {{{2, 9, 10, 3}, 2}};
  m.titles.header("cube and plate");
  m.titles.parts({{1, "cube"}, {2, "plate"}});
  fixture::Narbs narbs;
  for (std::int64_t n = 0; n < 10; ++n) narbs.nusern.push_back(1001 + n);
  narbs.nsrmu = {1, 2};
  m.narbs = narbs;
  for (int s = 0; s < numStates; ++s) {
    fixture::State st;
    st.time = 0.5 * (s + 1);
    st.globals.assign(6, s);
    for (const auto& n : m.nodes) st.displacements.push_back({n[0] + s, n[1], n[2]});
    w.states.push_back(st);
  }
  return w;
}

app::StateSelection series(std::uint64_t begin, std::uint64_t end, bool split = false) {
  app::StateSelection s;
  s.begin = begin;
  s.end = end;
  s.series = true;
  s.mode = ExportMode::Temporal | (split ? ExportMode::FilePerStep : ExportMode::SingleFile);
  return s;
}

// One hook call: the mesh's dimension, its node count and the step.
struct HookCall {
  std::uint64_t dim;
  std::uint64_t nodes;
  std::uint64_t step;
  bool operator==(const HookCall& o) const { return dim == o.dim && nodes == o.nodes && step == o.step; }
};
void PrintTo(const HookCall& c, std::ostream* os) {
  *os << "{" << c.dim << "," << c.nodes << "," << c.step << "}";
}

class ExportLoop : public h5test::ScratchDir {
 protected:
  void SetUp() override {
    h5test::ScratchDir::SetUp();
    options.base = dir() / "out" / "run";
    options.runInfo = makeRunInfo("vexmora");
    options.verbose = true;
    options.userNodes = true;
  }

  fs::path write(const fixture::D3plotWriter& w) {
    fs::create_directories(dir() / "db");
    fs::create_directories(dir() / "out");
    return w.write(dir() / "db" / "d3plot").files.at(0);
  }

  // Exports `selection` of the database at `root` and commits unless an error
  // passes; the hook maker records what it is given, the hook its calls.
  app::ExportedStates run(const fs::path& root, const app::StateSelection& selection,
                          const std::function<void()>& checkInterrupt = {}) {
    app::Model model(root);
    std::vector<StagedOutput::Input> inputs;
    for (const fs::path& file : app::databaseFiles(root)) inputs.push_back({file, "database file"});
    StagedOutput output(std::move(inputs));
    const auto makeHook = [this](std::vector<std::int64_t> userNodes) -> app::StateHook {
      ++hooksMade;
      givenUserNodes = std::move(userNodes);
      outAtMaking = out.str();
      return [this](const GridProxy& mesh, const NodeMapView& nodes, d3plot::detail::State&,
                    std::uint64_t step) {
        calls.push_back({mesh.dimMesh, nodes.nodes().size(), step});
        if (step == memoryRunsOutAt) throw std::bad_alloc();
      };
    };
    const app::ExportedStates exported =
        app::exportSelectedStates(model, selection, options, output, out, warn, makeHook, checkInterrupt);
    testsupport::commit(output);
    return exported;
  }

  app::ExportOptions options;
  std::ostringstream out;
  std::ostringstream warnings;
  qdcore::WarningSink warn{warnings};
  int hooksMade = 0;
  std::vector<std::int64_t> givenUserNodes;
  std::string outAtMaking;
  std::vector<HookCall> calls;
  std::uint64_t memoryRunsOutAt = UINT64_MAX;  // the state whose hook finds no memory
};

struct Stop : std::runtime_error {
  Stop() : std::runtime_error("stop") {}
};

}  // namespace

TEST_F(ExportLoop, TheHookIsMadeAfterTheRigidBodiesAndSeesEveryStateOfEveryMeshInTurn) {
  const fs::path root = write(cubeAndPlate(3));
  run(root, series(0, 2));
  EXPECT_EQ(hooksMade, 1);
  EXPECT_EQ(outAtMaking, "numRbs (calculated) = 0\n");
  EXPECT_EQ(givenUserNodes,
            (std::vector<std::int64_t>{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010}));
  // Each state is read once and goes to the shell mesh, then to the solid mesh.
  EXPECT_THAT(calls, ElementsAre(HookCall{2, 4, 0}, HookCall{3, 8, 0}, HookCall{2, 4, 1}, HookCall{3, 8, 1},
                                 HookCall{2, 4, 2}, HookCall{3, 8, 2}));

  // Not asked for, the user node numbers stay with the reader.
  fs::remove_all(dir() / "out");
  fs::create_directories(dir() / "out");
  options.userNodes = false;
  calls.clear();
  run(root, series(1, 2));
  EXPECT_EQ(hooksMade, 2);
  EXPECT_THAT(givenUserNodes, IsEmpty());
  EXPECT_THAT(calls, ElementsAre(HookCall{2, 4, 1}, HookCall{3, 8, 1}, HookCall{2, 4, 2}, HookCall{3, 8, 2}));
}

TEST_F(ExportLoop, ASingleStateMakesTheHookButNeverCallsIt) {
  const fs::path root = write(cubeAndPlate(3));
  app::StateSelection single;
  single.single = 1;
  const app::ExportedStates exported = run(root, single);
  EXPECT_EQ(hooksMade, 1);
  EXPECT_THAT(calls, IsEmpty());
  EXPECT_EQ(exported.count, 0u);
  EXPECT_THAT(exported.documents, ElementsAre(dir() / "out" / "run.23.xdmf", dir() / "out" / "run.33.xdmf"));
  EXPECT_THAT(exported.dataFiles, ElementsAre((dir() / "out" / "run.h5").string()));
  EXPECT_EQ(exported.blockFiles, "");
  // The state asked for (time 1.0) on the grid of each mesh.
  const h5test::Reader h5(dir() / "out" / "run.h5");
  for (const char* grid : {"23", "33"})
    EXPECT_THAT(
        h5.read<double>(std::string("/d3plot_stp0/fields") + grid + "/grid/scalar/time", H5T_NATIVE_DOUBLE),
        ElementsAre(1.0));
}

TEST_F(ExportLoop, TheResultNamesTheDocumentsAndFilesASeriesWrote) {
  const fs::path root = write(cubeAndPlate(4));
  app::StateSelection selection = series(1, 3, true);
  selection.increment = 2;
  const app::ExportedStates exported = run(root, selection);
  EXPECT_EQ(exported.count, 2u);
  EXPECT_THAT(exported.documents, ElementsAre(dir() / "out" / "run.23.xdmf", dir() / "out" / "run.33.xdmf"));
  EXPECT_THAT(exported.dataFiles, ElementsAre((dir() / "out" / "run").string() + "_d3plot_stp{1,3}.h5"));
  for (const char* file : {"run.23.xdmf", "run.33.xdmf", "run_d3plot_stp1.h5", "run_d3plot_stp3.h5"})
    EXPECT_TRUE(fs::exists(dir() / "out" / file)) << file;
  EXPECT_FALSE(fs::exists(dir() / "out" / "run_d3plot_stp2.h5"));
}

TEST_F(ExportLoop, AnInterruptionEndsTheExportBeforeTheNextStateIsRead) {
  const fs::path root = write(cubeAndPlate(3));
  int checks = 0;
  const auto secondCheckStops = [&checks] {
    if (++checks == 2) throw Stop();
  };
  EXPECT_THROW(run(root, series(0, 2), secondCheckStops), Stop);
  EXPECT_EQ(checks, 2);
  EXPECT_THAT(calls, ElementsAre(HookCall{2, 4, 0}, HookCall{3, 8, 0}));
  // The export commits nothing itself: the staged files went with the output.
  EXPECT_TRUE(fs::is_empty(dir() / "out"));

  // A single state is checked before each mesh.
  checks = 0;
  calls.clear();
  EXPECT_THROW(run(root, app::StateSelection{}, secondCheckStops), Stop);
  EXPECT_EQ(checks, 2);
  EXPECT_TRUE(fs::is_empty(dir() / "out"));
}

// Memory that runs out while a state is converted ends the export with an
// error that names the state, not with the bare std::bad_alloc.
TEST_F(ExportLoop, MemoryThatRunsOutNamesTheStateItRanOutIn) {
  const fs::path root = write(cubeAndPlate(4));
  for (const std::uint64_t state : {1, 3}) {
    SCOPED_TRACE(state);
    memoryRunsOutAt = state;
    app::StateSelection selection = series(1, 3);
    selection.increment = 2;
    try {
      run(root, selection);
      FAIL() << "no error";
    } catch (const std::bad_alloc&) {
      FAIL() << "std::bad_alloc";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Out of memory while converting state " + std::to_string(state));
    }
    EXPECT_TRUE(fs::is_empty(dir() / "out"));
  }
}

TEST_F(ExportLoop, ASelectionOfEndMarkersOnlyEndsTheExportBeforeAnyOutputIsSetUp) {
  fixture::D3plotWriter w = cubeAndPlate(2);
  w.states.push_back(fixture::endMarkerSlot(w));
  w.states.push_back(cubeAndPlate(4).states.back());
  const fs::path root = write(w);
  try {
    run(root, series(2, 3));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "convertDatabase: The states selected from '" + root.string() +
                                         "' hold end-of-states markers only. Nothing to convert. Abort!");
  }
  // Before the set-up: no rigid-body line, no hook.
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(hooksMade, 0);
}
