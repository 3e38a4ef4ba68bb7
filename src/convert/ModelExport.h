#pragma once
// The per-step export of a model's meshes through one exporter. In a series
// every state is a step of every mesh, the meshes taking turns state by state
// (each state is read once for all of them): the first step of a mesh writes
// its grid, part fields and beam data, later steps link to them (MeshSeries);
// then the state's fields, particle data, node numbers and global variables.
// A single state is written mesh after mesh, on the grid without a step and
// without part or beam fields.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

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

  // The node view of mesh `k` of the model's meshes.
  NodeMapView nodes(std::size_t k) const;

  // --- series --------------------------------------------------------------
  // Starts the series of every mesh of the model.
  void beginSeries();
  // State `state`, made for mesh `k` (its nodal fields over nodes(k)), as
  // step `step` of that mesh's series.
  void exportStep(std::size_t k, std::uint64_t step, const State& state);
  // Completes every mesh's output; returns the documents in mesh order.
  std::vector<std::filesystem::path> endSeries();

  // --- single state ----------------------------------------------------------
  // Installs mesh `k` in the exporter, writes its grid, then its one state.
  void beginMesh(std::size_t k);
  void writeSingleGrid();
  void exportSingle(std::uint64_t step, const State& state);
  // Completes the mesh's output; returns its document.
  std::filesystem::path endMesh();

 private:
  struct Mesh {
    GridProxy grid{};
    NodeMapView nodes;
    std::uint64_t numThickShells = 0;  // at the end of the solid mesh
    std::optional<MeshSeries> series;
  };
  Mesh mesh_(std::size_t k) const;
  void exportFields_(const Mesh& mesh, std::uint64_t step, const State& state);
  // Frees the arrays kept for another mesh or for the search of the first state.
  void releaseBuffers_();

  Exporter& exporter_;
  const Model& model_;
  std::uint64_t numRbs_;
  StateExporter states_;
  bool rigidWallsReported_ = false;
  std::vector<Mesh> series_;  // one per mesh of a series
  std::optional<Mesh> single_;  // the mesh of a single-state export
};

}  // namespace app
