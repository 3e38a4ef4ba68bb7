#pragma once
// Where the boundary-element block hands its output: the surface once, then
// the surface fields of every exported step. The block writes no file; the
// conversion layer implements the sink.
#include <cstdint>
#include <ostream>
#include <vector>

#include "d3plot/State.h"
#include "core/GridProxy.h"

namespace d3plot::em {

// The surface: a grid over the block's own arrays (valid while the block
// lives) and the internal part number of each element.
struct BemSurface {
  GridProxy grid;
  std::vector<std::int64_t> elementParts;
};

class SurfaceSink {
 public:
  SurfaceSink() = default;
  virtual ~SurfaceSink() = default;
  SurfaceSink(const SurfaceSink&) = delete;
  SurfaceSink& operator=(const SurfaceSink&) = delete;

  // The surface, before any step; may refuse it.
  virtual void setSurface(const BemSurface& surface) = 0;
  // One exported step: its index, its time and the state's surface fields.
  virtual void writeStep(std::uint64_t step, double time,
                         const std::vector<const detail::Field_<double>*>& fields) = 0;
  // The end of the output.
  virtual void finish() = 0;
  // The files written, one "  -- " line each.
  virtual std::ostream& printFiles(std::ostream& os) const = 0;
};

}  // namespace d3plot::em
