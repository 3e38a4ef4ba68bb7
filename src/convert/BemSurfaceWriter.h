#pragma once
// The boundary-element surface's own output: the surface as one grid, the
// part membership of its elements and the "D3PL_Surface" fields of every
// step, as an HDF5/XDMF output beside the run's, named after the run's output
// with "_bem".
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "convert/MeshSeries.h"
#include "core/ExportContext.h"
#include "core/Warnings.h"
#include "d3plot/SurfaceSink.h"

namespace korvelqd::io::xdmf {
class Exporter;
}
namespace d3plot {
class MultiSolverParser;
}

namespace app {

class BemSurfaceWriter : public d3plot::em::SurfaceSink {
 public:
  // Copies the context, its base name followed by "_bem"; throws unless the
  // context holds all four parts. A field of the wrong size is a warning to `warn`.
  explicit BemSurfaceWriter(const ExportContext& context, qdcore::WarningSink warn = {});
  ~BemSurfaceWriter() override;

  // Refuses a surface with an element whose part has no entry in the
  // context's part map, before anything is written; otherwise makes the exporter.
  void setSurface(const d3plot::em::BemSurface& surface) override;
  // Writes step `step` once: the grid and part fields at the first step
  // written, links to them later, and the fields. A step index that was
  // written already is passed over.
  void writeStep(std::uint64_t step, double time,
                 const std::vector<const d3plot::detail::Field_<double>*>& fields) override;
  // Completes the document when a step was written.
  void finish() override;
  // "  -- " and the XDMF document, then "  -- " and each line of the HDF5
  // files created; nothing when no step was written.
  std::ostream& printFiles(std::ostream& os) const override;

 private:
  // The part fields: written at the first step, linked to it at every later one.
  void writePartFields_(std::optional<std::uint64_t> linkStep);
  void writeFields_(const std::vector<const d3plot::detail::Field_<double>*>& fields);

  ExportContext context_;
  d3plot::em::BemSurface surface_;
  std::unique_ptr<korvelqd::io::xdmf::Exporter> exporter_;
  // The grid and the part fields at the first step written, links later.
  std::optional<MeshSeries> series_;
  std::set<std::uint64_t> stepsWritten_;
  qdcore::WarningSink warn_;
};

// Gives every boundary-element block of `blocks` a surface writer for
// `context` and the sink `warn`; the other blocks have no output of their own.
void attachSurfaceWriters(d3plot::MultiSolverParser& blocks, const ExportContext& context,
                          qdcore::WarningSink warn = {});

}  // namespace app
