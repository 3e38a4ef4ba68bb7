/*
 * Exports a boundary-element surface as a step series of its own, apart from the run's mesh.
 * setSurface must come before writeStep, since it builds the exporter and the series that the
 * steps go through. In writeStep the series opens the step and has writePartFields_ as its
 * callback for the part data, then the step's own fields are written. stepsWritten_ records the
 * completed steps, and finish and printFiles have output only when it holds one.
 */
#include "convert/BemSurfaceWriter.h"

#include <stdexcept>
#include <string>

#include "d3plot/MultiSolverDataBem.h"
#include "d3plot/MultiSolverParser.h"
#include "core/AttributeKind.h"
#include "core/OutputNames.h"
#include "io/xdmf/Exporter.h"

namespace app {

namespace {

// The texts name the block whose output this is.
const std::string kClass = "korvelqd::io::d3plot::em::MultiSolverDataBem::";

// Only the first dimension decides the kind, and a field without dimensions counts as 0. A size
// without a kind throws and so breaks off the step, while writeFields_ passes over a wrong number
// of values with a warning.
AttributeKind kindOf(const d3plot::detail::Field_<double>& field) {
  const std::uint64_t n = field.dims.empty() ? 0 : field.dims.front();
  if (const auto kind = attributeKindOf(n)) return *kind;
  throw std::runtime_error(kClass + "exportState_:" + "Unknwon dimension(=" + std::to_string(n) +
                           ") occured!");
}

}  // namespace

BemSurfaceWriter::BemSurfaceWriter(const ExportContext& context, qdcore::WarningSink warn)
    : context_(context), warn_(warn) {
  if (!context_.baseName || !context_.mode || !context_.runInfo || !context_.partInfo)
    throw std::runtime_error(kClass + "setContext: The export context is incomplete!");
  *context_.baseName = outputs::surfaceBase(*context_.baseName);
}

// Defined here, where Exporter is a complete type, as the unique_ptr needs to delete it; the
// header only declares that class.
BemSurfaceWriter::~BemSurfaceWriter() = default;

void BemSurfaceWriter::setSurface(const d3plot::em::BemSurface& surface) {
  const PartInfo& parts = *context_.partInfo;
  // The elements are checked before any member changes, so a refused surface leaves the earlier
  // one and its exporter in place.
  for (std::size_t e = 0; e < surface.elementParts.size(); ++e) {
    const std::int64_t part = surface.elementParts[e];
    if (!parts.contains(static_cast<std::uint64_t>(part)))
      throw std::runtime_error(kClass + "setContext: Element " + std::to_string(e + 1) +
                               " of the boundary-element surface belongs to part " + std::to_string(part) +
                               ", which the database does not define (no part entry)");
  }
  // The series is built on *exporter_, so it goes first.
  series_.reset();
  exporter_.reset();
  surface_ = surface;
  stepsWritten_.clear();
  const std::string& base = *context_.baseName;
  exporter_ = std::make_unique<korvelqd::io::xdmf::Exporter>(base, base, *context_.mode,
                                                             context_.output, warn_);
  exporter_->setStepPrefix(outputs::kSurfaceStepPrefix);
  exporter_->setProxy(surface_.grid);
  exporter_->setAnnotation(*context_.runInfo);
  series_.emplace(*exporter_, [this](MeshSeries::Exporter&, std::optional<std::uint64_t> linkStep) {
    writePartFields_(linkStep);
  });
}

void BemSurfaceWriter::writeStep(std::uint64_t step, double time,
                                 const std::vector<const d3plot::detail::Field_<double>*>& fields) {
  if (!exporter_) throw std::runtime_error(kClass + "applyContext: Exporter has not been initialized!");
  // The driver hands over every step once per mesh; the surface takes it once.
  if (stepsWritten_.count(step)) return;
  series_->beginStep(step, time);
  writeFields_(fields);
  series_->endStep();
  // Recorded only after endStep, so a step that threw does not count as written.
  stepsWritten_.insert(step);
}

void BemSurfaceWriter::writePartFields_(std::optional<std::uint64_t> linkStep) {
  const PartInfo& parts = *context_.partInfo;
  // Links go by field name, so this branch must cover the same parts and names as the one that
  // writes the values.
  if (linkStep) {
    exporter_->linkField(partIdFieldName(), EntityType::Cell, AttributeKind::Scalar, *linkStep);
    for (const auto& [key, entry] : parts)
      exporter_->linkField(entry.name, EntityType::Cell, AttributeKind::Scalar, *linkStep);
    return;
  }
  const std::vector<std::int64_t>& elementParts = surface_.elementParts;
  std::vector<double> values(elementParts.size());
  for (std::size_t e = 0; e < values.size(); ++e)
    values[e] = static_cast<double>(static_cast<std::uint64_t>(
        parts.partId(static_cast<std::uint64_t>(elementParts[e]))));
  exporter_->writeField<double>(partIdFieldName(), EntityType::Cell, AttributeKind::Scalar, values.data());
  // One membership field per part: for element parts {4, 7, 4} the field of part 7 is 0, 1, 0. The
  // buffer is refilled for each part, so writeField must be done with the values when it returns.
  for (const auto& [key, entry] : parts) {
    for (std::size_t e = 0; e < values.size(); ++e)
      values[e] = static_cast<std::uint64_t>(elementParts[e]) == key ? 1.0 : 0.0;
    exporter_->writeField<double>(entry.name, EntityType::Cell, AttributeKind::Scalar, values.data());
  }
}

void BemSurfaceWriter::writeFields_(const std::vector<const d3plot::detail::Field_<double>*>& fields) {
  const GridProxy& grid = surface_.grid;
  for (const d3plot::detail::Field_<double>* field : fields) {
    const AttributeKind kind = kindOf(*field);
    const std::uint64_t entities = field->entity == EntityType::Node ? grid.numNodes : grid.numEntities;
    // A kind of dimension 3 on 100 nodes needs 300 values. writeField gets a bare pointer without
    // a length, so the size has to be checked here.
    const std::uint64_t needed = entities * attributeDim(kind);
    if (field->data.size() != needed) {
      warn_(kClass, "exportState_: Field '", field->name, "' holds ", field->data.size(),
            " values, the boundary-element surface needs ", needed, "; the field is not written");
      continue;
    }
    exporter_->writeField<double>(field->name, field->entity, kind, field->data.data());
  }
}

void BemSurfaceWriter::finish() {
  if (exporter_ && !stepsWritten_.empty()) exporter_->finish();
}

std::ostream& BemSurfaceWriter::printFiles(std::ostream& os) const {
  if (!exporter_) throw std::runtime_error(kClass + "printOutputFiles: Exporter has not been initialized!");
  // A run that exported no series step (a single state) wrote nothing here.
  if (stepsWritten_.empty()) return os;
  os << "  -- " << exporter_->filename().string() << '\n' << std::flush;
  for (const std::string& file : exporter_->createdFilesText()) os << "  -- " << file << '\n' << std::flush;
  return os;
}

void attachSurfaceWriters(d3plot::MultiSolverParser& blocks, const ExportContext& context,
                          qdcore::WarningSink warn) {
  // The cast gives null for blocks of other kinds, which are passed over. Each match gets a writer
  // of its own, which the block then owns.
  for (const auto& block : blocks)
    if (auto* surface = dynamic_cast<d3plot::em::MultiSolverDataBem*>(block.get()))
      surface->setSink(std::make_unique<BemSurfaceWriter>(context, warn));
}

}  // namespace app
