#include "apps/ConversionDriver.h"

#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "apps/Interrupt.h"
#include "convert/BemSurfaceWriter.h"
#include "convert/NumberingLists.h"
#include "convert/StateExporter.h"
#include "ascii/Parser.h"
#include "ascii/StateHook.h"
#include "d3plot/AddressHandler.h"
#include "d3plot/DESGeometry.h"
#include "d3plot/FileHandler.h"
#include "d3plot/GridParser.h"
#include "d3plot/Header.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/MultiSolverParser.h"
#include "d3plot/NARBSData.h"
#include "d3plot/State.h"
#include "d3plot/StateParser.h"
#include "d3plot/Tet10Parser.h"
#include "d3plot/TitleHandler.h"
#include "core/ExportContext.h"
#include "core/ExportMode.h"
#include "core/GridProxy.h"
#include "core/StagedOutput.h"
#include "convert/Grids.h"
#include "convert/PartsHandler.h"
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

void printFamily(std::ostream& out, const FileHandler& files) {
  out << "LS-DYNA files: " << std::endl;
  for (std::size_t i = 0; i < files.numFiles(); ++i)
    out << "  -- " << std::quoted(files.file(i).string()) << std::endl;
  out << std::endl;
}

void printFileInformation(std::ostream& out, const d3plot::HeaderParser& headerParser) {
  const d3plot::Header& header = headerParser.header();
  out << "LS-DYNA file information: " << std::endl;
  out << "  -- Title:         " << headerParser.title() << std::endl;
  out << "  -- Version:       " << headerParser.releaseNumber() << std::endl;
  out << "  -- Creation date: " << d3plot::creationDate(header) << std::endl;
  out << "  -- Format:        " << d3plot::precision(header) << std::endl;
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

// The first state that the loop of a mesh over the selection exports: the
// first slot that lies in a file, holds no end marker and does not follow one
// in its file; none when there is no such slot. Reads up to that state through
// the node view of the loop's first mesh, so that the loop reuses the value
// arrays of the same sizes.
std::optional<std::uint64_t> firstSelectedState(const d3plot::StateParser& parser, const StateRange& range,
                                                bool series, std::uint64_t single, const NodeMapView& nodes) {
  if (!series) {
    const d3plot::StateLocation location = parser.locate(static_cast<std::int64_t>(single));
    if (location.inFile && parser.readState(location, nodes).time != kEndMarkerTime) return single;
    return std::nullopt;
  }
  std::optional<std::uint64_t> skippedFile;
  for (std::uint64_t i = range.begin; i <= range.end; i += static_cast<std::uint64_t>(range.increment)) {
    const d3plot::StateLocation location = parser.locate(static_cast<std::int64_t>(i));
    if (!location.inFile || skippedFile == location.fileIndex) continue;
    if (parser.readState(location, nodes).time != kEndMarkerTime) return i;
    skippedFile = location.fileIndex;
  }
  return std::nullopt;
}

// Gauss-point statistics and the removal of the per-point fields, as the settings say.
void applyGpOperations(State& state, const CommandLineSettings& settings) {
  if (settings.postprocess) State::minMaxGpFields_(state);
  if (!settings.keepGpFields) State::eraseGpFields(state);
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
  const d3plot::Header& header = headerParser.header();

  // --- readers and description -------------------------------------------------
  const FileHandler fileHandler(d3plotname, header.wordSize);
  if (settings.verbose) out << fileHandler << std::endl;
  // Every output file is written under a temporary name and moved into place
  // when the whole run has succeeded. Made before every writer, so that it
  // removes what is left only after they are gone.
  std::vector<fs::path> databaseFiles;
  for (std::size_t i = 0; i < fileHandler.numFiles(); ++i) databaseFiles.push_back(fileHandler.file(i));
  StagedOutput output(databaseFiles);
  const TitleHandler titleHandler(fileHandler, header.wordSize);
  out << titleHandler << std::endl;
  printFamily(out, fileHandler);
  printFileInformation(out, headerParser);

  const fs::path& root = fileHandler.root();
  const AddressHandler addressHandler(header, headerParser.extraHeader(), headerParser.desHandler());
  if (settings.verbose) out << addressHandler << std::endl;
  std::unique_ptr<NARBSData> narbs;
  if (header.NARBS != 0) {
    narbs = std::make_unique<NARBSData>(root, addressHandler);
    if (settings.verbose) out << *narbs << std::endl;
  }
  std::unique_ptr<d3plot::Tet10Parser> tet10;
  if (header.NEL8 < 0) tet10 = std::make_unique<d3plot::Tet10Parser>(root, addressHandler, narbs.get());
  // The coordinates and connectivity as read; the meshes keep copies of their
  // own, so the reader's arrays go once the meshes are built.
  auto gridParser = std::make_unique<GridParser>(fileHandler, addressHandler);
  std::unique_ptr<DESGeometryParser> desGeometry;
  if (headerParser.desHandler()) {
    const std::int64_t offset = addressHandler.offsetGridSection(root) + addressHandler.sizeGridSection() +
                                (narbs ? addressHandler.sizeNARBS(narbs->header()) : 0);
    desGeometry = std::make_unique<DESGeometryParser>(offset, root, addressHandler);
  }

  const app::Grids grids(header, *gridParser, tet10, desGeometry);
  gridParser.reset();
  std::vector<GridProxy> meshes;
  for (std::uint64_t d = 0; d <= 3; ++d)
    if (grids.hasDim(d)) meshes.push_back(grids.proxy(d));
  const app::NodeMapper& nodeMapper = grids.nodeMapper();

  const PartsHandler parts =
      narbs ? PartsHandler(titleHandler, grids, *narbs) : PartsHandler(titleHandler, grids);
  const std::uint64_t numParts = parts.partInfo().size();
  if (settings.verbose) out << parts.partInfo() << std::endl;

  std::unique_ptr<d3plot::MultiSolverParser> multiSolver;
  if (d3plot::hasMultiSolverData(header)) {
    if (narbs)
      multiSolver = std::make_unique<d3plot::MultiSolverParser>(fileHandler, addressHandler, narbs->header());
    else
      multiSolver = std::make_unique<d3plot::MultiSolverParser>(fileHandler, addressHandler);
    if (multiSolver->empty()) multiSolver.reset();
    if (settings.verbose && multiSolver)
      out << "Multi-solver data:" << std::endl << *multiSolver << std::endl;
  }

  d3plot::StateParser stateParser(fileHandler, addressHandler, &multiSolver);
  stateParser.addDES(desGeometry);
  for (const std::string& gap : stateParser.familyGaps()) std::cerr << "(WW) " << gap << std::endl;
  const auto maxNumStates = static_cast<std::uint64_t>(stateParser.maxNumStates());

  if (settings.dry) {
    out << std::endl << "No output generated!" << std::endl;
    return maxNumStates;
  }
  // SIGINT and SIGTERM end the run at the next state, without output.
  const app::InterruptGuard interrupts;

  // --- state range and mode ------------------------------------------------------
  // Without states there is nothing to convert; the grid alone is not written.
  if (maxNumStates == 0)
    throw std::runtime_error("convertDatabase: The database '" + root.string() +
                             "' holds no states. Nothing to convert. Abort!");
  const StateRange range = selectRange(settings, maxNumStates);
  const bool series = settings.timeStep < 0 && maxNumStates > 1;
  const ExportMode mode = series ? ExportMode::Temporal | (settings.split ? ExportMode::FilePerStep
                                                                          : ExportMode::SingleFile)
                                 : ExportMode::SingleGrid | ExportMode::SingleFile;
  const std::uint64_t single = settings.timeStep < 0 ? 0 : static_cast<std::uint64_t>(settings.timeStep);
  // A selection of end-of-states markers alone would leave documents without a step.
  const NodeMapView firstNodes = meshes.empty() ? NodeMapView() : nodeMapper.view(meshes.front().dimMesh);
  const std::optional<std::uint64_t> firstState =
      firstSelectedState(stateParser, range, series, single, firstNodes);
  if (!firstState)
    throw std::runtime_error("convertDatabase: The states selected from '" + root.string() +
                             "' hold end-of-states markers only. Nothing to convert. Abort!");
  const fs::path base = outputBase(settings, d3plotname);

  // --- output set-up -------------------------------------------------------------
  korvelqd::io::xdmf::Exporter exporter(base, mode, &output);
  exporter.setStepPrefix("d3plot_stp");
  exporter.setStepDigitsFor(series ? lastInRange(range) : single);
  exporter.setAnnotation(runInfo);
  app::StateExporter stateExporter;

  // Into the first file written: with a file per step, that of the first exported state.
  if (narbs) app::writeNumberingLists(*narbs, exporter, *firstState);
  std::optional<ExportContext> context;
  if (multiSolver) {
    context.emplace(base.string(), mode, runInfo, parts.partInfo(), &output);
    app::attachSurfaceWriters(*multiSolver, *context);
  }

  std::uint64_t numRbs = 0;
  // The spcforc file lists user node numbers; keep them beyond the numbering's release.
  std::vector<std::int64_t> userNodes;
  if (narbs) {
    numRbs = static_cast<std::uint64_t>(narbs->header().NUMRBS);
    if (settings.addon) userNodes = narbs->NUSERN();
    narbs.reset();
  } else {
    numRbs = static_cast<std::uint64_t>(d3plot::NUMRBS(header));
  }
  if (settings.verbose) out << "numRbs (calculated) = " << numRbs << std::endl;

  std::unique_ptr<ascii::Parser> asciiParser;
  if (settings.addon) {
    asciiParser = std::make_unique<ascii::Parser>(*settings.addon);
    if (!asciiParser->isValid()) {
      std::cerr << "(WW) Skipping ASCII Reading. ASCII parser is in bad shape." << std::endl;
      asciiParser.reset();
    }
  }
  out << "Additional ASCII Data: " << std::endl;
  if (asciiParser)
    out << *asciiParser;
  else
    out << "  -- NONE";
  out << std::endl << std::endl;
  ascii::StateHook stateHook(&asciiParser, std::move(userNodes));
  const std::optional<app::BeamData>& beamData = grids.beamData();

  // --- export loop ---------------------------------------------------------------
  std::vector<fs::path> documents;
  std::uint64_t count = 0;
  bool rigidWallsReported = false;
  for (const GridProxy& mesh : meshes) {
    const NodeMapView nodes = nodeMapper.view(mesh.dimMesh);
    exporter.setProxy(mesh);
    std::optional<std::uint64_t> firstExported;
    std::optional<std::uint64_t> skippedFile;
    count = 0;
    const bool beams = mesh.dimMesh == 1 && beamData.has_value();
    // The solid mesh ends with the thick shells.
    const auto thickShells = static_cast<std::uint64_t>(mesh.dimMesh == 3 ? d3plot::NELT(header) : 0);

    if (series) {
      for (std::uint64_t i = range.begin; i <= range.end; i += static_cast<std::uint64_t>(range.increment)) {
        interrupts.check();
        const d3plot::StateLocation location = stateParser.locate(static_cast<std::int64_t>(i));
        if (!location.inFile) continue;
        // The slots after an end marker in the same file hold no states.
        if (skippedFile == location.fileIndex) continue;
        State state = stateParser.readState(location, nodes);
        if (state.time == kEndMarkerTime) {
          skippedFile = location.fileIndex;
          continue;
        }
        ++count;
        stateHook.apply(mesh, nodes, state, i);
        applyGpOperations(state, settings);
        exporter.beginStep(i, state.time);
        if (!firstExported) {
          firstExported = i;
          stateExporter.firstStep = i;
          exporter.writeGrid();
          app::exportParts(exporter, mesh.dimMesh, &parts, std::nullopt);
          if (beams) stateExporter.exportBeams(exporter, *beamData, false);
        } else {
          exporter.linkToGrid(*firstExported);
          app::exportParts(exporter, mesh.dimMesh, &parts, firstExported);
          if (beams) stateExporter.exportBeams(exporter, *beamData, true);
        }
        stateExporter.exportStep(exporter, mesh, state, i, nodes, thickShells);
        app::exportGlobalVars(exporter, state, numParts, numRbs, header.NGLBV, &rigidWallsReported);
        exporter.endStep();
        stateParser.applyContext(i, state);
      }
    } else {
      interrupts.check();
      const std::uint64_t index = single;
      exporter.writeGrid();
      const d3plot::StateLocation location = stateParser.locate(static_cast<std::int64_t>(index));
      if (location.inFile) {
        State state = stateParser.readState(location, nodes);
        applyGpOperations(state, settings);
        firstExported = index;
        stateExporter.firstStep = index;
        stateExporter.exportStep(exporter, mesh, state, index, nodes, thickShells);
        app::exportGlobalVars(exporter, state, numParts, numRbs, header.NGLBV, &rigidWallsReported);
      }
    }
    documents.push_back(exporter.filename());
    exporter.unsetProxy();
    exporter.finish();
  }
  if (multiSolver)
    for (const auto& block : *multiSolver) block->finishOutput();
  interrupts.check();
  output.commit();

  // --- summary -------------------------------------------------------------------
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
  return maxNumStates;
}
