#pragma once
// One mesh exported the way the conversion driver does it, into a scratch
// folder, and helpers to read the result back.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "convert/MeshSeries.h"
#include "convert/StateExporter.h"
#include "d3plot/State.h"
#include "io/H5TestSupport.h"
#include "core/ExportMode.h"
#include "io/xdmf/Exporter.h"

namespace apptest {

// A series into one HDF5 file, steps named "d3plot_stp" and as many digits as
// the largest step has.
class Session {
 public:
  Session(const std::filesystem::path& base, const GridProxy& mesh, std::uint64_t largestStep = 9)
      : exporter(base, ExportMode::Temporal | ExportMode::SingleFile), series_(exporter),
        h5File_(base.string() + ".h5") {
    exporter.setStepPrefix("d3plot_stp");
    exporter.setStepDigitsFor(largestStep);
    exporter.setProxy(mesh);
  }

  // Begins a step: the first one writes the grid and becomes the state
  // exporter's firstStep, later ones link to its grid.
  void begin(std::uint64_t step, double time = 0.0) {
    series_.beginStep(step, time);
    states.firstStep = *series_.firstStep();
  }
  void end() { series_.endStep(); }
  void close() {
    exporter.unsetProxy();
    exporter.finish();
  }
  const std::filesystem::path& h5File() const { return h5File_; }

  korvelqd::io::xdmf::Exporter exporter;
  app::StateExporter states;

 private:
  app::MeshSeries series_;
  std::filesystem::path h5File_;
};

// "/d3plot_stp<step>/fields<id>/<rest>", the step with `digits` digits.
inline std::string at(std::uint64_t step, const std::string& grid, const std::string& rest,
                      std::size_t digits = 1) {
  std::string number = std::to_string(step);
  if (number.size() < digits) number.insert(0, digits - number.size(), '0');
  return "/d3plot_stp" + number + "/fields" + grid + "/" + rest;
}

inline d3plot::detail::Field field(std::string name, EntityType entity, std::int64_t dimFrom,
                                   std::uint64_t components, std::vector<double> data,
                                   std::int64_t rank = 1) {
  d3plot::detail::Field f;
  f.entity = entity;
  f.name = std::move(name);
  f.dimFrom = dimFrom;
  f.dimTo = 3;
  f.rank = rank;
  f.dims = {components};
  f.data = std::move(data);
  return f;
}

}  // namespace apptest
