#pragma once
// Discrete-element (DES) particle geometry of the root and the per-particle
// series that stay the same in every state.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "d3plot/ConstView.h"
#include "d3plot/ParserBase.h"

class AddressHandler;

namespace d3plot {
class InputFile;
}

// One particle of the geometry.
struct DESGeometryRecord {
  std::int64_t node = 0;
  std::int64_t partId = 0;
  double radius = 0.0;
  double mass = 0.0;
  double inertia = 0.0;
};

class DESGeometryParser : public d3plot::ParserBase {
 public:
  // Reads the section that starts at word `wordOffset` of `root`, laid out
  // by control block 0 of the DES header behind `address`.
  DESGeometryParser(std::int64_t wordOffset, const std::filesystem::path& root, const AddressHandler& address);

  d3plot::ConstView<DESGeometryRecord> data() const { return {records_.data(), records_.size()}; }
  // Words of the section: 2 + n + 5 x NDEGE.
  std::int64_t words() const { return words_; }

 private:
  void parse_(std::int64_t wordOffset, const std::filesystem::path& root, const AddressHandler& address);
  template <class W>
  void read_(const d3plot::InputFile& root, std::int64_t wordOffset, std::int64_t NDEGE);

  std::int64_t words_ = 0;
  std::int64_t firstValue_ = 0;
  std::vector<std::int64_t> values_;
  std::vector<DESGeometryRecord> records_;
};

class DESPersistentState {
 public:
  explicit DESPersistentState(const DESGeometryParser& geometry);

  // The node of each particle, in record order.
  d3plot::ConstView<std::int64_t> nodes() const { return {nodes_.data(), nodes_.size()}; }
  d3plot::ConstView<std::int64_t> partIds() const { return {partIds_.data(), partIds_.size()}; }
  d3plot::ConstView<double> radius() const { return {radius_.data(), radius_.size()}; }
  d3plot::ConstView<double> mass() const { return {mass_.data(), mass_.size()}; }
  d3plot::ConstView<double> inertia() const { return {inertia_.data(), inertia_.size()}; }

 private:
  std::vector<std::int64_t> nodes_;
  std::vector<std::int64_t> partIds_;
  std::vector<double> radius_;
  std::vector<double> mass_;
  std::vector<double> inertia_;
};
