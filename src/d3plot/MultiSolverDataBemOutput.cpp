// The boundary-element block's own output: the surface as one grid with the
// part of each element, and the "D3PL_Surface" fields of every step, handed
// to the block's sink.
#include <stdexcept>
#include <string>

#include "d3plot/MultiSolverDataBem.h"

namespace d3plot::em {

namespace {

const std::string kClass = "korvelqd::io::d3plot::em::MultiSolverDataBem::";

}  // namespace

MultiSolverDataBem::~MultiSolverDataBem() {
  // The sink completes its output while the grid it views still exists.
  sink_.reset();
}

void MultiSolverDataBem::setSink(std::unique_ptr<SurfaceSink> sink) {
  // Built for the first sink and reused later, so the grid a former sink views stays in place
  // while a new one is tried. `sink` must not be null.
  if (!gridData) buildGrid_();
  // Comes before the move: if setSurface throws, sink_ still holds the former sink.
  sink->setSurface(surface_());
  sink_ = std::move(sink);
}

void MultiSolverDataBem::buildGrid_() {
  gridData = std::make_unique<BemGridData>();
  const auto E = static_cast<std::size_t>(numElements);
  gridData->elementTypes.reserve(E);
  gridData->addresses.reserve(E);
  // Four corners per element is the upper bound; triangles use three.
  gridData->connectivity.reserve(4 * E);
  std::uint64_t address = 0;
  for (std::size_t e = 0; e < E; ++e) {
    const std::int64_t* w = elementConnectivity.data() + 5 * e;
    // A triangle repeats its third node as the fourth. Element words 7 8 9 9 2 give the corners 6
    // 7 8 from 0, and the 2 is the part.
    const bool triangle = w[3] == w[2];
    const int corners = triangle ? 3 : 4;
    for (int k = 0; k < corners; ++k) gridData->connectivity.push_back(static_cast<std::uint64_t>(w[k] - 1));
    gridData->elementTypes.push_back(triangle ? qdcore::grid::ElementType::Tria3 : qdcore::grid::ElementType::Quad4);
    // Stored before it is advanced: a triangle, a quadrilateral and a further element start at 0,
    // 3 and 7.
    gridData->addresses.push_back(address);
    address += static_cast<std::uint64_t>(corners);
  }
}

// Views the grid that setSink built.
BemSurface MultiSolverDataBem::surface_() const {
  BemSurface s;
  GridProxy& p = s.grid;
  p.dimWorld = 3;
  p.dimMesh = 2;
  p.numEntities = gridData->elementTypes.size();
  p.numNodes = nodalCoordinates.size() / 3;
  if (p.numEntities > 0) {
    // These pointers look into the block's own vectors, which must not be resized while a sink
    // uses the view.
    p.coordinates = nodalCoordinates.data();
    p.elementTypes = gridData->elementTypes.data();
    p.addresses = gridData->addresses.data();
    p.connectivity = gridData->connectivity.data();
  }
  const auto E = static_cast<std::size_t>(numElements);
  s.elementParts.reserve(E);
  // The part is the fifth word of an element: element 2, counted from 0, has it at 5 * 2 + 4 = 14.
  for (std::size_t e = 0; e < E; ++e) s.elementParts.push_back(elementConnectivity[5 * e + 4]);
  return s;
}

void MultiSolverDataBem::applyContext(std::uint64_t step, const detail::State_<double>& state) {
  if (!sink_) throw std::runtime_error(kClass + "applyContext: Exporter has not been initialized!");
  // The pointers refer to fields owned by `state` and are valid no longer than those. If no name
  // matches, the step is still written, with an empty list.
  std::vector<const detail::Field_<double>*> fields;
  for (const auto& field : state.fields)
    if (field->name.find("D3PL_Surface") != std::string::npos) fields.push_back(field.get());
  sink_->writeStep(step, state.time, fields);
}

void MultiSolverDataBem::finishOutput() {
  // Without a sink this does nothing, whereas applyContext and printOutputFiles throw.
  if (sink_) sink_->finish();
}

std::ostream& MultiSolverDataBem::printOutputFiles(std::ostream& os) const {
  if (!sink_) throw std::runtime_error(kClass + "printOutputFiles: Exporter has not been initialized!");
  return sink_->printFiles(os);
}

}  // namespace d3plot::em
