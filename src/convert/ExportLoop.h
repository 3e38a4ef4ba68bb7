#pragma once
// The export of a run's selected states. The first state that goes out is
// found and read before anything is set up, so that a state the reader
// refuses ends the run without output; then the output is set up (exporter,
// numbering lists, the multi-solver blocks' own output, the per-step export),
// every selected state is read once and exported for every mesh, and the
// blocks complete their output.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/ExportMode.h"
#include "core/GridProxy.h"
#include "core/NodeMapView.h"
#include "core/RunInfo.h"
#include "core/StagedOutput.h"
#include "core/Warnings.h"
#include "d3plot/State.h"

namespace app {

class Model;

// The states a run exports: [begin, end] with a stride as a series, or the
// one state `single`, and how they are written.
struct StateSelection {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::int64_t increment = 1;  // 1 or greater
  bool series = false;
  std::uint64_t single = 0;
  ExportMode mode = ExportMode::SingleGrid | ExportMode::SingleFile;
};

struct ExportOptions {
  std::filesystem::path base;  // the output base path
  RunInfo runInfo;             // the annotation of every file
  bool postprocess = true;     // Gauss-point statistics
  bool keepGpFields = false;   // keeps the per-point fields
  bool verbose = false;        // prints the rigid-body count
  bool userNodes = false;      // hands the database's user node numbers to the hook
};

// Adds data of its own to the state of a mesh of a series before the
// Gauss-point operations; `step` is the index the state is exported under.
using StateHook = std::function<void(const GridProxy& mesh, const NodeMapView& nodes,
                                     d3plot::detail::State& state, std::uint64_t step)>;
// Makes the hook once the rest of the output is set up. `userNodes`: the user
// node numbers in internal node order when asked for and the database has
// them, else empty.
using StateHookMaker = std::function<StateHook(std::vector<std::int64_t> userNodes)>;

// What a run's summary tells of the export.
struct ExportedStates {
  std::uint64_t count = 0;                       // states a series exported
  std::vector<std::filesystem::path> documents;  // one per mesh, in mesh order
  std::vector<std::string> dataFiles;            // the HDF5 output, one text each
  std::string blockFiles;                        // the blocks' own files, as lines they print
};

// Exports the states `selection` names of `model` into `output`, which then
// replaces the whole earlier output of the base. `out` takes
// the rigid-body count (with `verbose`), before `makeHook` is called.
// `checkInterrupt` is called before each index of a series and each mesh of a
// single state; it ends the export by throwing. Errors pass through.
ExportedStates exportSelectedStates(Model& model, const StateSelection& selection,
                                    const ExportOptions& options, StagedOutput& output, std::ostream& out,
                                    const qdcore::WarningSink& warn, const StateHookMaker& makeHook,
                                    const std::function<void()>& checkInterrupt);

}  // namespace app
