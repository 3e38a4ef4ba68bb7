#pragma once
// The steps of one mesh through one exporter: the first step begun writes the
// grid and the mesh's constant data (parts, beams, ...), every later step
// links its grid and constant data to those of the first.
#include <cstdint>
#include <functional>
#include <optional>

namespace korvelqd::io::xdmf {
class Exporter;
}

namespace app {

class MeshSeries {
 public:
  using Exporter = korvelqd::io::xdmf::Exporter;
  // Writes the mesh's constant data into the step begun, or without data links
  // them to the step `linkStep`.
  using ConstantData = std::function<void(Exporter& exporter, std::optional<std::uint64_t> linkStep)>;

  // `exporter` holds the mesh (setProxy) for as long as the series lasts.
  explicit MeshSeries(Exporter& exporter, ConstantData constants = {});

  // Begins step `step` at `time` and writes the grid and the constant data, or
  // links them to the first step.
  void beginStep(std::uint64_t step, double time);
  void endStep();

  // The step that holds the grid and the constant data; none before the first step.
  const std::optional<std::uint64_t>& firstStep() const { return first_; }
  Exporter& exporter() const { return exporter_; }

 private:
  Exporter& exporter_;
  ConstantData constants_;
  std::optional<std::uint64_t> first_;
};

}  // namespace app
