/*
 * Sends a model's states through one exporter that holds one mesh at a time. A series runs
 * beginSeries, exportStep for each mesh and state, then endSeries; a single state runs beginMesh,
 * writeSingleGrid, exportSingle and endMesh for each mesh in turn. Both paths meet in
 * exportFields_ and share the state exporter, whose firstStep they set beforehand.
 */
#include "convert/ModelExport.h"

#include "convert/Model.h"
#include "d3plot/Database.h"
#include "d3plot/Header.h"
#include "d3plot/HeaderParser.h"
#include "d3plot/StateParser.h"
#include "io/xdmf/Exporter.h"

namespace app {

ModelExport::ModelExport(Exporter& exporter, const Model& model, std::uint64_t numRbs)
    : exporter_(exporter), model_(model), numRbs_(numRbs) {}

ModelExport::Mesh ModelExport::mesh_(std::size_t k) const {
  Mesh mesh;
  mesh.grid = model_.meshes().at(k);
  mesh.nodes = nodes(k);
  // The solid mesh ends with the thick shells.
  const d3plot::Header& header = model_.database().headerParser().header();
  mesh.numThickShells = static_cast<std::uint64_t>(mesh.grid.dimMesh == 3 ? d3plot::NELT(header) : 0);
  return mesh;
}

NodeMapView ModelExport::nodes(std::size_t k) const {
  return model_.grids().nodeMapper().view(model_.meshes().at(k).dimMesh);
}

void ModelExport::releaseBuffers_() {
  model_.database().states().releaseValues();
  states_.releaseBuffers();
}

// --- series ---------------------------------------------------------------------

void ModelExport::beginSeries() {
  releaseBuffers_();
  series_.clear();
  series_.reserve(model_.meshes().size());
  const std::optional<BeamData>& beams = model_.grids().beamData();
  for (std::size_t k = 0; k < model_.meshes().size(); ++k) {
    Mesh& mesh = series_.emplace_back(mesh_(k));
    const std::uint64_t dim = mesh.grid.dimMesh;
    // Refers to the model's own beam data, not to a local, so the callback may run after this
    // method returns; the dimension is copied.
    const auto constants = [this, dim, &beams](Exporter& exporter, std::optional<std::uint64_t> linkStep) {
      exportParts(exporter, dim, &model_.parts(), linkStep);
      if (dim == 1 && beams) states_.exportBeams(exporter, *beams, linkStep.has_value());
    };
    mesh.series.emplace(exporter_, constants);
  }
}

void ModelExport::exportStep(std::size_t k, std::uint64_t step, const State& state) {
  Mesh& mesh = series_.at(k);
  exporter_.setProxy(mesh.grid);
  mesh.series->beginStep(step, state.time);
  // Read only after beginStep, which sets it on the mesh's first step: steps 5, 6 and 7 all give 5
  // here. The meshes share one state exporter, so it is set again on every call.
  states_.firstStep = *mesh.series->firstStep();
  exportFields_(mesh, step, state);
  mesh.series->endStep();
  exporter_.unsetProxy();
}

std::vector<std::filesystem::path> ModelExport::endSeries() {
  std::vector<std::filesystem::path> documents;
  for (Mesh& mesh : series_) {
    exporter_.setProxy(mesh.grid);
    // The name is asked for while the mesh is still installed, before unsetProxy and finish.
    documents.push_back(exporter_.filename());
    // Ends the series before the mesh it relies on leaves the exporter.
    mesh.series.reset();
    exporter_.unsetProxy();
    exporter_.finish();
  }
  series_.clear();
  return documents;
}

// --- single state ---------------------------------------------------------------

void ModelExport::beginMesh(std::size_t k) {
  releaseBuffers_();
  single_.emplace(mesh_(k));
  exporter_.setProxy(single_->grid);
}

void ModelExport::writeSingleGrid() { exporter_.writeGrid(); }

void ModelExport::exportSingle(std::uint64_t step, const State& state) {
  // A lone state is its own first step, replacing the value left by an earlier mesh or series.
  states_.firstStep = step;
  exportFields_(*single_, step, state);
}

std::filesystem::path ModelExport::endMesh() {
  std::filesystem::path document = exporter_.filename();
  exporter_.unsetProxy();
  exporter_.finish();
  single_.reset();
  return document;
}

void ModelExport::exportFields_(const Mesh& mesh, std::uint64_t step, const State& state) {
  states_.exportStep(exporter_, mesh.grid, state, step, mesh.nodes, mesh.numThickShells);
  const d3plot::Header& header = model_.database().headerParser().header();
  // The flag is a member, so exportGlobalVars sees the same one for every mesh and state.
  exportGlobalVars(exporter_, state, model_.parts().partInfo().size(), numRbs_, header.NGLBV,
                   &rigidWallsReported_);
}

}  // namespace app
