#pragma once
// The per-step export of a model's meshes through one exporter, mesh after
// mesh. In a series every state is a step: the first step of a mesh writes its
// grid, part fields and beam data, later steps link to them (MeshSeries); then
// the state's fields, particle data, node numbers and global variables. A
// single state is written on the grid without a step and without part or beam
// fields.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "convert/MeshSeries.h"
#include "convert/StateExporter.h"
#include "core/GridProxy.h"
#include "core/NodeMapView.h"
#include "d3plot/State.h"

namespace korvelqd::io::xdmf {
class Exporter;
}

namespace app {

class Model;

class ModelExport {
 public:
  using Exporter = korvelqd::io::xdmf::Exporter;
  using State = d3plot::detail::State_<double>;

  // `numRbs`: the rigid bodies among the global values of a state.
  ModelExport(Exporter& exporter, const Model& model, std::uint64_t numRbs);

  // Installs `mesh` in the exporter and starts its series.
  void beginMesh(const GridProxy& mesh);
  // The node view of the mesh installed.
  NodeMapView nodes() const { return nodes_; }
  // State `state` as step `step` of the series.
  void exportStep(std::uint64_t step, const State& state);
  // The grid of a single-state export, then its one state.
  void writeSingleGrid();
  void exportSingle(std::uint64_t step, const State& state);
  // Completes the mesh's output; returns its document.
  std::filesystem::path endMesh();

 private:
  void exportFields_(std::uint64_t step, const State& state);

  Exporter& exporter_;
  const Model& model_;
  std::uint64_t numRbs_;
  StateExporter states_;
  bool rigidWallsReported_ = false;
  GridProxy mesh_{};
  NodeMapView nodes_;
  std::uint64_t numThickShells_ = 0;
  std::optional<MeshSeries> series_;
};

}  // namespace app
