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

void ModelExport::beginMesh(const GridProxy& mesh) {
  // Arrays sized for the states of another mesh (or of the search for the
  // first state) are not held beside the grid and the first state of this one.
  model_.database().states().releaseValues();
  states_.releaseBuffers();
  mesh_ = mesh;
  nodes_ = model_.grids().nodeMapper().view(mesh.dimMesh);
  // The solid mesh ends with the thick shells.
  const d3plot::Header& header = model_.database().headerParser().header();
  numThickShells_ = static_cast<std::uint64_t>(mesh.dimMesh == 3 ? d3plot::NELT(header) : 0);
  exporter_.setProxy(mesh);
  const std::uint64_t dim = mesh.dimMesh;
  const std::optional<BeamData>& beams = model_.grids().beamData();
  series_.emplace(exporter_, [this, dim, &beams](Exporter& exporter, std::optional<std::uint64_t> linkStep) {
    exportParts(exporter, dim, &model_.parts(), linkStep);
    if (dim == 1 && beams) states_.exportBeams(exporter, *beams, linkStep.has_value());
  });
}

void ModelExport::exportStep(std::uint64_t step, const State& state) {
  series_->beginStep(step, state.time);
  states_.firstStep = *series_->firstStep();
  exportFields_(step, state);
  series_->endStep();
}

void ModelExport::writeSingleGrid() { exporter_.writeGrid(); }

void ModelExport::exportSingle(std::uint64_t step, const State& state) {
  states_.firstStep = step;
  exportFields_(step, state);
}

void ModelExport::exportFields_(std::uint64_t step, const State& state) {
  states_.exportStep(exporter_, mesh_, state, step, nodes_, numThickShells_);
  const d3plot::Header& header = model_.database().headerParser().header();
  exportGlobalVars(exporter_, state, model_.parts().partInfo().size(), numRbs_, header.NGLBV,
                   &rigidWallsReported_);
}

std::filesystem::path ModelExport::endMesh() {
  std::filesystem::path document = exporter_.filename();
  series_.reset();
  exporter_.unsetProxy();
  exporter_.finish();
  return document;
}

}  // namespace app
