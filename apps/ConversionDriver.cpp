#include "apps/ConversionDriver.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "apps/Interrupt.h"
#include "ascii/Parser.h"
#include "ascii/StateHook.h"
#include "convert/BemSurfaceWriter.h"
#include "convert/Model.h"
#include "convert/ModelExport.h"
#include "convert/NumberingLists.h"
#include "core/ExportContext.h"
#include "core/ExportMode.h"
#include "core/GridProxy.h"
#include "core/StagedOutput.h"
#include "core/Warnings.h"
#include "d3plot/Database.h"
#include "d3plot/FileHandler.h"
#include "d3plot/Header.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/MultiSolverParser.h"
#include "d3plot/NARBSData.h"
#include "d3plot/State.h"
#include "d3plot/StateParser.h"
#include "io/xdmf/Exporter.h"

namespace fs = std::filesystem;

namespace {

// Time word of a state slot that holds the end-of-states marker.
constexpr double kEndMarkerTime = -999999.0;

using State = d3plot::detail::State_<double>;

void printOptions(std::ostream& out, const CommandLineSettings& settings) {
  out << "Options:" << std::endl;
  if (settings.timeStep < 0)
    out << "  -- timeSteps:   all" << std::endl;
  else
    out << "  -- timeStep:    " << settings.timeStep << std::endl;
  out << "  -- split files: " << (settings.split ? "true" : "false") << std::endl;
  if (settings.dry) out << "  -- dry run" << std::endl;
  out << std::endl;
}

// The states to export: [begin, end] with a stride.
struct StateRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::int64_t increment = 1;
};

StateRange selectRange(const CommandLineSettings& settings, std::uint64_t maxNumStates) {
  // An increment of 0 never leaves the loop and a negative one wraps around.
  if (settings.incrementStep < 1)
    throw std::runtime_error("Inconsistent input: increment(=" + std::to_string(settings.incrementStep) +
                             ") must be 1 or greater. Abort!");
  if (settings.timeStep > 0 && static_cast<std::uint64_t>(settings.timeStep) >= maxNumStates)
    throw std::runtime_error("Given time step(" + std::to_string(settings.timeStep) +
                             ") is greater than no. of detected time steps(" + std::to_string(maxNumStates) +
                             "). Abort!");
  const std::uint64_t last = maxNumStates - 1;
  const auto inRange = [last](std::int32_t step) {
    return step >= 0 && static_cast<std::uint64_t>(step) <= last;
  };
  StateRange range;
  range.increment = settings.incrementStep;
  const bool beginGiven = inRange(settings.beginStep);
  const bool endGiven = inRange(settings.endStep);
  range.begin = beginGiven ? static_cast<std::uint64_t>(settings.beginStep) : 0;
  range.end = endGiven ? static_cast<std::uint64_t>(settings.endStep) : last;
  if (beginGiven && endGiven && range.end < range.begin)
    throw std::runtime_error("Inconsistent input: t0 > tend. Abort!");
  return range;
}

// The last index of the range that the stride reaches.
std::uint64_t lastInRange(const StateRange& range) {
  const auto increment = static_cast<std::uint64_t>(range.increment);
  return range.begin + (range.end - range.begin) / increment * increment;
}

// The database path without its extension, unless an output name is given.
fs::path outputBase(const CommandLineSettings& settings, const fs::path& d3plotname) {
  if (settings.outbasename) return *settings.outbasename;
  fs::path base = d3plotname;
  base.replace_extension();
  return base;
}

// A state read for the export: its index and its words as readShared gives
// them (no nodal fields yet).
struct ReadState {
  std::uint64_t index = 0;
  State shared;
};

// Whether the state at `location` is exported: it lies in a file, is no
// end-of-states marker (told by its time word) and follows none in its file.
// A marker's file is kept in `markerFile`.
bool exportedSlot(const d3plot::StateParser& parser, const d3plot::StateLocation& location,
                  std::optional<std::uint64_t>& markerFile) {
  if (!location.inFile || markerFile == location.fileIndex) return false;
  if (parser.stateTime(location) == kEndMarkerTime) {
    markerFile = location.fileIndex;
    return false;
  }
  return true;
}

// Calls `visit`(index, location, state) for each exported state of a series,
// in order, with the state as readShared gives it; `first`, when given, is
// the first of them, read already. `atIndex` runs before each index is
// located; the walk ends early when `visit` returns false.
template <class AtIndex, class Visit>
void walkSeries(const d3plot::StateParser& parser, const StateRange& range, std::optional<ReadState> first,
                AtIndex atIndex, Visit visit) {
  std::optional<std::uint64_t> markerFile;
  for (std::uint64_t i = range.begin; i <= range.end; i += static_cast<std::uint64_t>(range.increment)) {
    atIndex();
    const d3plot::StateLocation location = parser.locate(static_cast<std::int64_t>(i));
    if (!exportedSlot(parser, location, markerFile)) continue;
    State state = first && first->index == i ? std::move(first->shared) : parser.readShared(location);
    first.reset();
    if (!visit(i, location, std::move(state))) return;
  }
}

// The first state that the export loop over the selection exports, read as
// the loop reads it, so that a state the reader refuses ends the run before
// any output is set up; none when there is no such slot.
std::optional<ReadState> firstSelectedState(const d3plot::StateParser& parser, const StateRange& range,
                                            bool series, std::uint64_t single) {
  std::optional<std::uint64_t> markerFile;
  const auto read = [&parser, &markerFile](std::uint64_t i) -> std::optional<ReadState> {
    const d3plot::StateLocation location = parser.locate(static_cast<std::int64_t>(i));
    if (!exportedSlot(parser, location, markerFile)) return std::nullopt;
    return ReadState{i, parser.readShared(location)};
  };
  if (!series) return read(single);
  for (std::uint64_t i = range.begin; i <= range.end; i += static_cast<std::uint64_t>(range.increment))
    if (std::optional<ReadState> state = read(i)) return state;
  return std::nullopt;
}

// Gauss-point statistics and the removal of the per-point fields, as the settings say.
void applyGpOperations(State& state, const CommandLineSettings& settings) {
  if (settings.postprocess) State::minMaxGpFields_(state);
  if (!settings.keepGpFields) State::eraseGpFields(state);
}

std::vector<fs::path> familyFiles(const FileHandler& files) {
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < files.numFiles(); ++i) paths.push_back(files.file(i));
  return paths;
}

ExportMode exportMode(bool series, bool split) {
  if (!series) return ExportMode::SingleGrid | ExportMode::SingleFile;
  return ExportMode::Temporal | (split ? ExportMode::FilePerStep : ExportMode::SingleFile);
}

// The states a run exports and how: the range, series or single state, the
// export mode and the first state that is exported, read.
struct Selection {
  StateRange range;
  bool series = false;
  std::uint64_t single = 0;
  ExportMode mode = ExportMode::SingleGrid | ExportMode::SingleFile;
  std::optional<ReadState> first;
};

Selection selectStates(const CommandLineSettings& settings, const app::Model& model,
                       std::uint64_t maxNumStates) {
  const fs::path& root = model.database().root();
  const std::string where = "convertDatabase: ";
  // Without states there is nothing to convert; the grid alone is not written.
  if (maxNumStates == 0)
    throw std::runtime_error(where + "The database '" + root.string() +
                             "' holds no states. Nothing to convert. Abort!");
  Selection s;
  s.range = selectRange(settings, maxNumStates);
  s.series = settings.timeStep < 0 && maxNumStates > 1;
  s.mode = exportMode(s.series, settings.split);
  s.single = settings.timeStep < 0 ? 0 : static_cast<std::uint64_t>(settings.timeStep);
  // A selection of end-of-states markers alone would leave documents without a step.
  s.first = firstSelectedState(model.database().states(), s.range, s.series, s.single);
  if (!s.first)
    throw std::runtime_error(where + "The states selected from '" + root.string() +
                             "' hold end-of-states markers only. Nothing to convert. Abort!");
  return s;
}

// The export of the selected states: each state read once, then made and
// exported for every mesh of the model in turn.
struct ExportLoop {
  const d3plot::StateParser& parser;
  app::ModelExport& modelExport;
  ascii::StateHook& hook;
  const CommandLineSettings& settings;
  const app::InterruptGuard& interrupts;
  const std::vector<GridProxy>& meshes;

  // The state of mesh k from the state read for all: its nodal fields, the
  // ASCII data (series only) and the Gauss-point operations.
  State meshState(std::size_t k, const d3plot::StateLocation& location, const State& shared, std::uint64_t i,
                  bool withHook) const {
    const NodeMapView nodes = modelExport.nodes(k);
    State state = parser.meshState(shared, location, nodes);
    if (withHook) hook.apply(meshes[k], nodes, state, i);
    applyGpOperations(state, settings);
    return state;
  }

  // Every selected state as a step of every mesh, `first` the first of them;
  // `count` the states exported. Returns the documents in mesh order.
  std::vector<fs::path> series(const StateRange& range, ReadState first, std::uint64_t& count) const {
    if (meshes.empty()) return {};
    modelExport.beginSeries();
    walkSeries(parser, range, std::move(first), [this] { interrupts.check(); },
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
      interrupts.check();
      modelExport.beginMesh(k);
      modelExport.writeSingleGrid();
      modelExport.exportSingle(read.index, meshState(k, location, read.shared, read.index, false));
      documents.push_back(modelExport.endMesh());
    }
    return documents;
  }
};

// The number of rigid bodies among the global values: from the numbering's
// header when there is one, which goes then, else from the control words. The
// spcforc file lists user node numbers: they are kept in `userNodes`.
std::uint64_t takeRigidBodies(d3plot::Database& db, const CommandLineSettings& settings,
                              std::vector<std::int64_t>& userNodes, std::ostream& out) {
  std::uint64_t numRbs = 0;
  if (const NARBSData* narbs = db.narbs()) {
    numRbs = static_cast<std::uint64_t>(narbs->header().NUMRBS);
    if (settings.addon) userNodes = narbs->NUSERN();
    db.releaseNarbs();
  } else {
    numRbs = static_cast<std::uint64_t>(d3plot::NUMRBS(db.headerParser().header()));
  }
  if (settings.verbose) out << "numRbs (calculated) = " << numRbs << std::endl;
  return numRbs;
}

// The ASCII data given with the settings, when they are usable, and their description.
std::unique_ptr<ascii::Parser> openAsciiData(const CommandLineSettings& settings, std::ostream& out,
                                             const qdcore::WarningSink& warn) {
  std::unique_ptr<ascii::Parser> asciiParser;
  if (settings.addon) {
    asciiParser = std::make_unique<ascii::Parser>(*settings.addon, warn);
    if (!asciiParser->isValid()) {
      warn("Skipping ASCII Reading. ASCII parser is in bad shape.");
      asciiParser.reset();
    }
  }
  out << "Additional ASCII Data: " << std::endl;
  if (asciiParser)
    out << *asciiParser;
  else
    out << "  -- NONE";
  out << std::endl << std::endl;
  return asciiParser;
}

void printSummary(std::ostream& out, std::uint64_t maxNumStates, std::uint64_t count, bool series,
                  const StateRange& range, const std::vector<fs::path>& documents,
                  const korvelqd::io::xdmf::Exporter& exporter,
                  const d3plot::MultiSolverParser* multiSolver) {
  out << "State information:" << std::endl;
  out << "  -- max. no. of states found:   " << maxNumStates << std::endl;
  out << "  -- actual no. of states found: " << count << std::endl;
  if (series) {
    out << "  -- state range: [" << range.begin;
    if (range.increment != 1) out << ":" << range.increment;
    out << ":" << range.end << "]" << std::endl;
  }
  out << std::endl;
  out << "Output written to: " << std::endl;
  for (const fs::path& document : documents) out << "  -- " << document.string() << std::endl;
  for (const std::string& file : exporter.createdFilesText()) out << "  -- " << file << std::endl;
  if (multiSolver)
    for (const auto& block : *multiSolver) block->printOutputFiles(out);
}

}  // namespace

void runConversion(const CommandLineSettings& settings, std::ostream& out, const fs::path& programName,
                   const fs::path& d3plotname) {
  printOptions(out, settings);
  const RunInfo runInfo = makeRunInfo(programName);
  launchProcess(d3plotname, runInfo, settings, out);
}

std::uint64_t launchProcess(fs::path d3plotname, const RunInfo& runInfo, CommandLineSettings settings,
                            std::ostream& out) {
  return process(d3plotname, runInfo, settings, out);
}

std::uint64_t process(fs::path d3plotname, const RunInfo& runInfo, CommandLineSettings settings,
                      std::ostream& out) {
  const d3plot::HeaderParser headerParser(d3plotname);
  const d3plot::Header& header = headerParser.header();
  if (header.INUM != 1)
    throw std::runtime_error("Input (INUM = " + std::to_string(header.INUM) +
                             ") is not a valid d3plot file. Contact " + vexmora::config::supportAddress +
                             " for further information.");
  if (settings.verbose) out << headerParser << std::endl;
  if (d3plot::dim(header) == 2)
    throw std::runtime_error(std::string("process::Dim=2 is currently not supported.") + " Contact " +
                             vexmora::config::supportAddress + " for further information!");
  return convertDatabase(d3plotname, runInfo, settings, headerParser, out);
}

std::uint64_t convertDatabase(fs::path d3plotname, const RunInfo& runInfo, CommandLineSettings settings,
                              const d3plot::HeaderParser& headerParser, std::ostream& out) {
  // Every output file is written under a temporary name and moved into place
  // when the whole run has succeeded. It outlives every writer, those of the
  // multi-solver blocks too, so that it removes what is left after they are gone.
  std::optional<StagedOutput> output;
  // The warnings of the readers and writers of the run go to standard error.
  const qdcore::WarningSink warn;
  app::Model model(d3plotname, headerParser, d3plot::Description{&out, settings.verbose, warn});
  d3plot::Database& db = model.database();
  output.emplace(familyFiles(db.files()));
  const d3plot::StateParser& stateParser = db.states();
  const std::unique_ptr<d3plot::MultiSolverParser>& multiSolver = db.multiSolver();
  const auto maxNumStates = static_cast<std::uint64_t>(stateParser.maxNumStates());
  if (settings.dry) {
    out << std::endl << "No output generated!" << std::endl;
    return maxNumStates;
  }
  // SIGINT and SIGTERM end the run at the next state, without output.
  const app::InterruptGuard interrupts;

  // --- state range and mode ------------------------------------------------------
  Selection selection = selectStates(settings, model, maxNumStates);
  const StateRange& range = selection.range;
  const bool series = selection.series;
  const fs::path base = outputBase(settings, d3plotname);

  // --- output set-up -------------------------------------------------------------
  korvelqd::io::xdmf::Exporter exporter(base, selection.mode, &*output, warn);
  exporter.setStepPrefix("d3plot_stp");
  exporter.setStepDigitsFor(series ? lastInRange(range) : selection.single);
  exporter.setAnnotation(runInfo);
  // Into the first file written: with a file per step, that of the first exported state.
  if (db.narbs()) app::writeNumberingLists(*db.narbs(), exporter, selection.first->index);
  std::optional<ExportContext> context;
  if (multiSolver) {
    context.emplace(base.string(), selection.mode, runInfo, model.parts().partInfo(), &*output);
    app::attachSurfaceWriters(*multiSolver, *context, warn);
  }
  std::vector<std::int64_t> userNodes;
  app::ModelExport modelExport(exporter, model, takeRigidBodies(db, settings, userNodes, out));
  std::unique_ptr<ascii::Parser> asciiParser = openAsciiData(settings, out, warn);
  ascii::StateHook stateHook(&asciiParser, std::move(userNodes), warn);

  // --- export loop: each state is read once and exported for every mesh ------------
  const ExportLoop loop{stateParser, modelExport, stateHook, settings, interrupts, model.meshes()};
  std::uint64_t count = 0;
  const std::vector<fs::path> documents =
      series ? loop.series(range, std::move(*selection.first), count) : loop.single(*selection.first);
  if (multiSolver)
    for (const auto& block : *multiSolver) block->finishOutput();
  interrupts.check();
  output->commit();
  printSummary(out, maxNumStates, count, series, range, documents, exporter, multiSolver.get());
  return maxNumStates;
}
