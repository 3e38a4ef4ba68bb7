#pragma once
// Export of one state of one mesh through the XDMF exporter: the state's fields
// that fit the mesh, "Displacement", the solver's node numbers, beam and
// particle data, part membership and global variables. Data that stay the same
// from state to state are written with the first exported state of the mesh
// (`firstStep`); later states link to them.
//
// Every call expects the exporter to have the mesh installed (setProxy) and the
// step begun with its grid written or linked.
#include <cstdint>
#include <optional>
#include <vector>

#include "d3plot/State.h"
#include "core/GridProxy.h"
#include "core/NodeMapView.h"
#include "core/Warnings.h"
#include "convert/Grids.h"

class DESState;
class PartsHandler;

namespace korvelqd::io::xdmf {
class Exporter;
}

namespace app {

class StateExporter {
 public:
  using Exporter = korvelqd::io::xdmf::Exporter;
  using State = d3plot::detail::State_<double>;

  // Index of the first state exported for the current mesh; the target of
  // every link of later states. The driver sets it.
  std::uint64_t firstStep = 0;
  // Where the "(WW) " lines go.
  qdcore::WarningSink warn;

  // The state's fields (exportState), then the particle data when the mesh is
  // the particle mesh (dimMesh 0) and the state carries them, then
  // "globalDynaNodeIds". `nodes` is the node view of the mesh's dimension;
  // `numThickShells` the thick shells at the end of the solid mesh (d3plot
  // NELT for dimMesh 3, else 0).
  void exportStep(Exporter& exporter, const GridProxy& mesh, const State& state, std::uint64_t step,
                  NodeMapView nodes, std::uint64_t numThickShells = 0);

  // Frees the buffers kept from step to step (before another mesh).
  void releaseBuffers() { displacement_ = {}; }

  // "BEAM_length", "BEAM_width", "BEAM_height", "BEAM_type", "BEAM_matid" and
  // "BEAM_orientationNode" as data, or with `link` as links to `firstStep`.
  void exportBeams(Exporter& exporter, const BeamData& beams, bool link) const;

  // "globalDynaNodeIds": the mesh's d3plot node numbers, or a link after the first step.
  void exportGlobalNodeIds_(Exporter& exporter, std::uint64_t step, NodeMapView nodes) const;

  // Particle data on the nodes of the particles (`nodes` is the particle
  // mesh's node view): exportDESGeometry_, then exportDESVariables_. Nothing
  // is written, with a "(WW) " line, when the particles do not sit one each
  // on the mesh's nodes.
  void exportDES_(Exporter& exporter, const GridProxy& mesh, const DESState& des, std::uint64_t step,
                  NodeMapView nodes) const;
  // "PartId", "Radius", "Mass", "Inertia": data on the first step, links
  // later; an array whose length is not the mesh's node count is left out
  // with a "(WW) " line. `slots` holds the mesh node of each particle.
  void exportDESGeometry_(Exporter& exporter, const GridProxy& mesh, const DESState& des, std::uint64_t step,
                          const std::vector<std::uint64_t>& slots) const;
  // One field per particle state variable, in the database's word size; left
  // out with a "(WW) " line when the particle count is not the mesh's node count.
  void exportDESVariables_(Exporter& exporter, const GridProxy& mesh, const DESState& des,
                           const std::vector<std::uint64_t>& slots) const;

 private:
  std::vector<double> displacement_;  // "Displacement" of the step, reused from step to step
};

// Writes every field of the state that fits the mesh (StateViewer) as data, or
// as a link when the field carries one; adds "Displacement" for "DeformedState",
// computed into `displacementBuffer`.
void exportState(korvelqd::io::xdmf::Exporter& exporter, const GridProxy& mesh,
                 const d3plot::detail::State_<double>& state, std::vector<double>& displacementBuffer,
                 std::uint64_t numThickShells = 0);

// One cell field per part entry of dimension `dim`, as data, or as links to
// `linkStep`. Nothing without a part handler or without parts of that dimension.
void exportParts(korvelqd::io::xdmf::Exporter& exporter, std::uint64_t dim, const PartsHandler* parts,
                 std::optional<std::uint64_t> linkStep = std::nullopt);

// The state's global variables for `numParts` parts and `numRbs` rigid bodies
// of a database with `nglbv` global values per state. Values past the parts
// and rigid bodies are rigid-wall data: they are not exported, and a "(WW) "
// line says so on standard error unless `*rigidWallsReported` is already set
// (it is set when the line is printed; null prints it on every call).
void exportGlobalVars(korvelqd::io::xdmf::Exporter& exporter, const d3plot::detail::State_<double>& state,
                      std::uint64_t numParts, std::uint64_t numRbs, std::int64_t nglbv,
                      bool* rigidWallsReported = nullptr, const qdcore::WarningSink& warn = {});

}  // namespace app
