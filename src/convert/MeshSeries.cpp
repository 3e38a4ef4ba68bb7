/*
 * Begins and ends a mesh's steps, remembering the first so that later ones can link to it.
 */
#include "convert/MeshSeries.h"

#include <utility>

#include "io/xdmf/Exporter.h"

namespace app {

MeshSeries::MeshSeries(Exporter& exporter, ConstantData constants)
    : exporter_(exporter), constants_(std::move(constants)) {}

void MeshSeries::beginStep(std::uint64_t step, double time) {
  exporter_.beginStep(step, time);
  // Tests for presence, not value, so a first step numbered 0 counts too.
  if (!first_) {
    first_ = step;
    exporter_.writeGrid();
    if (constants_) constants_(exporter_, std::nullopt);
  } else {
    exporter_.linkToGrid(*first_);
    if (constants_) constants_(exporter_, first_);
  }
}

void MeshSeries::endStep() { exporter_.endStep(); }

}  // namespace app
