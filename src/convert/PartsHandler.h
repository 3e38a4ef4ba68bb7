#pragma once
// The parts of the model as per-cell arrays of each dimension (the part id of
// every cell and one membership array per part) and the map from internal part
// number to part name and part id.
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/PartInfo.h"

class TitleHandler;
class NARBSData;
namespace app {
class Grids;
}

// One named per-cell array of a dimension, in the cell order of its mesh.
struct PartEntry {
  std::string name;
  std::vector<double> ids;
};

class PartsHandler {
 public:
  // With arbitrary numbering the part ids are NSRMU's, otherwise the internal
  // part numbers.
  PartsHandler(const TitleHandler& titleHandler, const app::Grids& grids, const NARBSData& narbsData);
  PartsHandler(const TitleHandler& titleHandler, const app::Grids& grids);

  // d beyond 3 throws std::out_of_range; a dimension without cells has no list.
  bool hasDim(std::uint64_t d) const;
  // Entries of dimension d: "PartID", then one per part in ascending part number.
  std::uint64_t size(std::uint64_t d) const;
  const std::string& name(std::uint64_t d, std::uint64_t i) const;
  const std::vector<double>& data(std::uint64_t d, std::uint64_t i) const;

  const PartInfo& partInfo() const { return partInfo_; }

  friend std::ostream& operator<<(std::ostream& os, const PartsHandler& parts);

 private:
  using Names = std::unordered_map<std::uint64_t, std::string>;  // by internal part number

  PartsHandler(const TitleHandler& titleHandler, const app::Grids& grids, const std::vector<std::int64_t>* nsrmu);
  void initForDim_(std::uint64_t d, const app::Grids& grids, const Names& names,
                   const std::vector<std::int64_t>* nsrmu);
  const std::vector<PartEntry>& entries_(std::uint64_t d, const char* where) const;

  std::array<std::optional<std::vector<PartEntry>>, 4> parts_;
  PartInfo partInfo_;
};
