#include "convert/ExportLoop.h"

#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "convert/BemSurfaceWriter.h"
#include "convert/EarlierOutput.h"
#include "convert/Model.h"
#include "convert/ModelExport.h"
#include "convert/NumberingLists.h"
#include "core/ExportContext.h"
#include "core/OutOfMemory.h"
#include "core/OutputNames.h"
#include "d3plot/Database.h"
#include "d3plot/Header.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/MultiSolverParser.h"
#include "d3plot/NARBSData.h"
#include "d3plot/StateParser.h"
#include "io/xdmf/Exporter.h"

namespace fs = std::filesystem;

namespace app {

namespace {

using State = d3plot::detail::State;

// The step of the run while state `index` is read and exported.
auto convertingState(std::uint64_t index) {
  return [index] { return "converting state " + std::to_string(index); };
}

// The last index of the range that the stride reaches.
std::uint64_t lastInRange(const StateSelection& range) {
  const auto increment = static_cast<std::uint64_t>(range.increment);
  return range.begin + (range.end - range.begin) / increment * increment;
}

// A state read for the export: its index and its words as readShared gives
// them (no nodal fields yet).
struct ReadState {
  std::uint64_t index = 0;
  State shared;
};

// Whether the slot at `location` is exported: the reader finds a state in it,
// and no slot visited before it in its file held none. The file of a slot
// without a state is kept in `endedFile`.
bool exportedSlot(const d3plot::StateParser& parser, const d3plot::StateLocation& location,
                  std::optional<std::uint64_t>& endedFile) {
  if (!location.inFile || endedFile == location.fileIndex) return false;
  if (parser.holdsState(location)) return true;
  endedFile = location.fileIndex;
  return false;
}

// Calls `visit`(index, location, state) for each exported state of a series,
// in order, with the state as readShared gives it; `first`, when given, is
// the first of them, read already. `atIndex` runs before each index is
// located; the walk ends early when `visit` returns false.
template <class AtIndex, class Visit>
void walkSeries(const d3plot::StateParser& parser, const StateSelection& range,
                std::optional<ReadState> first, AtIndex atIndex, Visit visit) {
  std::optional<std::uint64_t> endedFile;
  for (std::uint64_t i = range.begin; i <= range.end; i += static_cast<std::uint64_t>(range.increment)) {
    atIndex();
    const d3plot::StateLocation location = parser.locate(static_cast<std::int64_t>(i));
    if (!exportedSlot(parser, location, endedFile)) continue;
    const bool goOn = qdcore::inStep(convertingState(i), [&] {
      State state = first && first->index == i ? std::move(first->shared) : parser.readShared(location);
      first.reset();
      return visit(i, location, std::move(state));
    });
    if (!goOn) return;
  }
}

// The first state that the export loop over the selection exports, read as
// the loop reads it, so that a state the reader refuses ends the run before
// any output is set up; none when there is no such slot.
std::optional<ReadState> firstSelectedState(const d3plot::StateParser& parser,
                                            const StateSelection& selection) {
  std::optional<std::uint64_t> endedFile;
  const auto read = [&parser, &endedFile](std::uint64_t i) -> std::optional<ReadState> {
    const d3plot::StateLocation location = parser.locate(static_cast<std::int64_t>(i));
    if (!exportedSlot(parser, location, endedFile)) return std::nullopt;
    return qdcore::inStep(convertingState(i), [&] { return ReadState{i, parser.readShared(location)}; });
  };
  if (!selection.series) return read(selection.single);
  for (std::uint64_t i = selection.begin; i <= selection.end;
       i += static_cast<std::uint64_t>(selection.increment))
    if (std::optional<ReadState> state = read(i)) return state;
  return std::nullopt;
}

// Gauss-point statistics and the removal of the per-point fields, as the options say.
void applyGpOperations(State& state, const ExportOptions& options) {
  if (options.postprocess) State::minMaxGpFields_(state);
  if (!options.keepGpFields) State::eraseGpFields(state);
}

// The export of the selected states: each state read once, then made and
// exported for every mesh of the model in turn.
struct ExportLoop {
  const d3plot::StateParser& parser;
  ModelExport& modelExport;
  const StateHook& hook;
  const ExportOptions& options;
  const std::function<void()>& checkInterrupt;
  const std::vector<GridProxy>& meshes;

  // The state of mesh k from the state read for all: its nodal fields, the
  // hook's data (series only) and the Gauss-point operations.
  State meshState(std::size_t k, const d3plot::StateLocation& location, const State& shared, std::uint64_t i,
                  bool withHook) const {
    const NodeMapView nodes = modelExport.nodes(k);
    State state = parser.meshState(shared, location, nodes);
    if (withHook && hook) hook(meshes[k], nodes, state, i);
    applyGpOperations(state, options);
    return state;
  }

  // Every selected state as a step of every mesh, `first` the first of them;
  // `count` the states exported. Returns the documents in mesh order.
  std::vector<fs::path> series(const StateSelection& range, ReadState first, std::uint64_t& count) const {
    if (meshes.empty()) return {};
    modelExport.beginSeries();
    walkSeries(parser, range, std::move(first), [this] { checkInterrupt(); },
               [&](std::uint64_t i, const d3plot::StateLocation& location, State&& shared) {
                 ++count;
                 for (std::size_t k = 0; k < meshes.size(); ++k) {
                   const State state = meshState(k, location, shared, i, true);
                   modelExport.exportStep(k, i, state);
                   // The multi-solver blocks take each step once.
                   if (k == 0) parser.applyContext(i, state);
                 }
                 return true;
               });
    return modelExport.endSeries();
  }

  // The state read on the grid of every mesh, mesh after mesh.
  std::vector<fs::path> single(const ReadState& read) const {
    const d3plot::StateLocation location = parser.locate(static_cast<std::int64_t>(read.index));
    std::vector<fs::path> documents;
    for (std::size_t k = 0; k < meshes.size(); ++k) {
      checkInterrupt();
      qdcore::inStep(convertingState(read.index), [&] {
        modelExport.beginMesh(k);
        modelExport.writeSingleGrid();
        modelExport.exportSingle(read.index, meshState(k, location, read.shared, read.index, false));
        documents.push_back(modelExport.endMesh());
      });
    }
    return documents;
  }
};

// The number of rigid bodies among the global values: from the numbering's
// header when there is one, which goes then, else from the control words. The
// user node numbers are kept in `userNodes` when the options ask for them.
std::uint64_t takeRigidBodies(d3plot::Database& db, const ExportOptions& options,
                              std::vector<std::int64_t>& userNodes, std::ostream& out) {
  std::uint64_t numRbs = 0;
  if (const NARBSData* narbs = db.narbs()) {
    numRbs = static_cast<std::uint64_t>(narbs->header().NUMRBS);
    if (options.userNodes) userNodes = narbs->NUSERN();
    db.releaseNarbs();
  } else {
    numRbs = static_cast<std::uint64_t>(d3plot::NUMRBS(db.headerParser().header()));
  }
  if (options.verbose) out << "numRbs (calculated) = " << numRbs << std::endl;
  return numRbs;
}

}  // namespace

ExportedStates exportSelectedStates(Model& model, const StateSelection& selection,
                                    const ExportOptions& options, StagedOutput& output, std::ostream& out,
                                    const qdcore::WarningSink& warn, const StateHookMaker& makeHook,
                                    const std::function<void()>& checkInterrupt) {
  d3plot::Database& db = model.database();
  const d3plot::StateParser& stateParser = db.states();
  const std::unique_ptr<d3plot::MultiSolverParser>& multiSolver = db.multiSolver();

  // A selection of end-of-states markers alone would leave documents without a step.
  std::optional<ReadState> first = firstSelectedState(stateParser, selection);
  if (!first)
    throw std::runtime_error("convertDatabase: The states selected from '" + db.root().string() +
                             "' hold end-of-states markers only. Nothing to convert. Abort!");

  // --- output set-up -------------------------------------------------------------
  korvelqd::io::xdmf::Exporter exporter(options.base, selection.mode, &output, warn);
  const fs::path folder = options.base.parent_path();
  // No step file of the run is numbered below its first state: only earlier step files above it may link into it.
  const std::optional<std::uint64_t> firstStep =
      exporter.mode().singleFile() ? std::nullopt : std::optional<std::uint64_t>(first->index);
  output.replaceEarlierOutput(folder.empty() ? fs::path(".") : folder, earlierOutputOf(options.base, firstStep));
  exporter.setStepPrefix(outputs::kModelStepPrefix);
  exporter.setStepDigitsFor(selection.series ? lastInRange(selection) : selection.single);
  exporter.setAnnotation(options.runInfo);
  // Into the first file written: with a file per step, that of the first exported state.
  if (db.narbs()) writeNumberingLists(*db.narbs(), exporter, first->index);
  std::optional<ExportContext> context;
  if (multiSolver) {
    context.emplace(options.base.string(), selection.mode, options.runInfo, model.parts().partInfo(),
                    &output);
    attachSurfaceWriters(*multiSolver, *context, warn);
  }
  std::vector<std::int64_t> userNodes;
  ModelExport modelExport(exporter, model, takeRigidBodies(db, options, userNodes, out));
  const StateHook hook = makeHook ? makeHook(std::move(userNodes)) : StateHook{};

  // --- export loop: each state is read once and exported for every mesh ------------
  const std::function<void()> check = checkInterrupt ? checkInterrupt : std::function<void()>([] {});
  const ExportLoop loop{stateParser, modelExport, hook, options, check, model.meshes()};
  ExportedStates exported;
  exported.documents =
      selection.series ? loop.series(selection, std::move(*first), exported.count) : loop.single(*first);
  if (multiSolver)
    for (const auto& block : *multiSolver) block->finishOutput();

  exported.dataFiles = exporter.createdFilesText();
  if (multiSolver) {
    std::ostringstream blockFiles;
    for (const auto& block : *multiSolver) block->printOutputFiles(blockFiles);
    exported.blockFiles = blockFiles.str();
  }
  return exported;
}

}  // namespace app
