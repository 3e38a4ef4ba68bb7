// The boundary-element block's own output: the surface as one grid, the part
// membership of its elements and the "D3PL_Surface" fields of every step.
#include <iostream>
#include <stdexcept>
#include <string>

#include "d3plot/MultiSolverDataBem.h"
#include "core/AttributeKind.h"
#include "core/ExportContext.h"
#include "io/xdmf/Exporter.h"

namespace d3plot::em {

namespace {

const std::string kClass = "korvelqd::io::d3plot::em::MultiSolverDataBem::";

AttributeKind kindOf(const detail::Field_<double>& field) {
  const std::uint64_t n = field.dims.empty() ? 0 : field.dims.front();
  if (const auto kind = attributeKindOf(n)) return *kind;
  throw std::runtime_error(kClass + "exportState_:" + "Unknwon dimension(=" + std::to_string(n) +
                           ") occured!");
}

}  // namespace

MultiSolverDataBem::~MultiSolverDataBem() {
  // The exporter completes its document while the grid it views still exists.
  exporter_.reset();
}

void MultiSolverDataBem::setContext(const ExportContext& context) {
  if (!context.baseName || !context.mode || !context.runInfo || !context.partInfo)
    throw std::runtime_error(kClass + "setContext: The export context is incomplete!");
  const PartInfo& parts = *context.partInfo;
  for (std::int64_t e = 0; e < numElements; ++e) {
    const std::int64_t part = elementConnectivity[static_cast<std::size_t>(5 * e + 4)];
    if (!parts.contains(static_cast<std::uint64_t>(part)))
      throw std::runtime_error(kClass + "setContext: Element " + std::to_string(e + 1) +
                               " of the boundary-element surface belongs to part " + std::to_string(part) +
                               ", which the database does not define (no part entry)");
  }
  exporter_.reset();
  context_ = std::make_unique<ExportContext>(context);
  *context_->baseName += "_bem";
  firstStep_ = 0;
  stepsWritten_.clear();
  buildGrid_();
  createExporter_(*context_->baseName);
}

void MultiSolverDataBem::buildGrid_() {
  gridData = std::make_unique<BemGridData>();
  const auto E = static_cast<std::size_t>(numElements);
  gridData->elementTypes.reserve(E);
  gridData->addresses.reserve(E);
  gridData->connectivity.reserve(4 * E);
  std::uint64_t address = 0;
  for (std::size_t e = 0; e < E; ++e) {
    const std::int64_t* w = elementConnectivity.data() + 5 * e;
    const bool triangle = w[3] == w[2];
    const int corners = triangle ? 3 : 4;
    for (int k = 0; k < corners; ++k) gridData->connectivity.push_back(static_cast<std::uint64_t>(w[k] - 1));
    gridData->elementTypes.push_back(triangle ? qdcore::grid::ElementType::Tria3 : qdcore::grid::ElementType::Quad4);
    gridData->addresses.push_back(address);
    address += static_cast<std::uint64_t>(corners);
  }
}

GridProxy MultiSolverDataBem::proxy_() const {
  if (!gridData)
    throw std::runtime_error("korvelqd::io::d3plot::MultiSolverDataBem::proxy_: gridData has not been created!");
  GridProxy p;
  p.dimWorld = 3;
  p.dimMesh = 2;
  p.numEntities = gridData->elementTypes.size();
  p.numNodes = nodalCoordinates.size() / 3;
  if (p.numEntities > 0) {
    p.coordinates = nodalCoordinates.data();
    p.elementTypes = gridData->elementTypes.data();
    p.addresses = gridData->addresses.data();
    p.connectivity = gridData->connectivity.data();
  }
  return p;
}

void MultiSolverDataBem::createExporter_(const std::string& basePath) {
  exporter_ = std::make_unique<korvelqd::io::xdmf::Exporter>(basePath, basePath, *context_->mode, context_->output);
  exporter_->setProxy(proxy_());
  exporter_->setAnnotation(*context_->runInfo);
}

void MultiSolverDataBem::applyContext(std::uint64_t step, const detail::State_<double>& state) {
  if (!exporter_) throw std::runtime_error(kClass + "applyContext: Exporter has not been initialized!");
  // The driver hands over every step once per mesh; the surface takes it once.
  if (stepsWritten_.count(step)) return;
  exporter_->beginStep(step, state.time);
  if (exporter_->numStepsWritten() == 0) {
    firstStep_ = step;
    exporter_->writeGrid();
    exportPartFields_(std::nullopt);
  } else {
    exporter_->linkToGrid(firstStep_);
    exportPartFields_(firstStep_);
  }
  exportState_(state);
  exporter_->endStep();
  stepsWritten_.insert(step);
}

void MultiSolverDataBem::exportPartFields_(std::optional<std::uint64_t> linkStep) {
  const PartInfo& parts = *context_->partInfo;
  if (linkStep) {
    exporter_->linkField(partIdFieldName(), EntityType::Cell, AttributeKind::Scalar, *linkStep);
    for (const auto& [key, entry] : parts)
      exporter_->linkField(entry.name, EntityType::Cell, AttributeKind::Scalar, *linkStep);
    return;
  }
  const auto E = static_cast<std::size_t>(numElements);
  std::vector<double> values(E);
  for (std::size_t e = 0; e < E; ++e) {
    const auto part = static_cast<std::uint64_t>(elementConnectivity[5 * e + 4]);
    values[e] = static_cast<double>(static_cast<std::uint64_t>(parts.partId(part)));
  }
  exporter_->writeField<double>(partIdFieldName(), EntityType::Cell, AttributeKind::Scalar, values.data());
  for (const auto& [key, entry] : parts) {
    for (std::size_t e = 0; e < E; ++e)
      values[e] = static_cast<std::uint64_t>(elementConnectivity[5 * e + 4]) == key ? 1.0 : 0.0;
    exporter_->writeField<double>(entry.name, EntityType::Cell, AttributeKind::Scalar, values.data());
  }
}

void MultiSolverDataBem::exportState_(const detail::State_<double>& state) {
  const GridProxy grid = proxy_();
  for (const auto& field : state.fields) {
    if (field->name.find("D3PL_Surface") == std::string::npos) continue;
    const AttributeKind kind = kindOf(*field);
    const std::uint64_t entities = field->entity == EntityType::Node ? grid.numNodes : grid.numEntities;
    const std::uint64_t needed = entities * attributeDim(kind);
    if (field->data.size() != needed) {
      std::cerr << "(WW) " << kClass << "exportState_: Field '" << field->name << "' holds " << field->data.size()
                << " values, the boundary-element surface needs " << needed << "; the field is not written"
                << std::endl;
      continue;
    }
    exporter_->writeField<double>(field->name, field->entity, kind, field->data.data());
  }
}

void MultiSolverDataBem::finishOutput() {
  if (exporter_ && !stepsWritten_.empty()) exporter_->finish();
}

std::ostream& MultiSolverDataBem::printOutputFiles(std::ostream& os) const {
  if (!exporter_) throw std::runtime_error(kClass + "printOutputFiles: Exporter has not been initialized!");
  // A run that exported no series step (a single state) wrote nothing here.
  if (stepsWritten_.empty()) return os;
  os << "  -- " << exporter_->filename().string() << '\n' << std::flush;
  for (const std::string& file : exporter_->createdFilesText()) os << "  -- " << file << '\n' << std::flush;
  return os;
}

}  // namespace d3plot::em
