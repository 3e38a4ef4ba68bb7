#pragma once
// The parts of the model as per-cell arrays of each dimension (the part id of
// every cell and one membership array per part), built on demand from the
// cells' part numbers, and the map from internal part number to part name and
// part id.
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

class PartsHandler {
 public:
  // With arbitrary numbering the part ids are NSRMU's, otherwise the internal
  // part numbers. The cells' part numbers stay with `grids`, which outlives
  // the handler.
  PartsHandler(const TitleHandler& titleHandler, const app::Grids& grids, const NARBSData& narbsData);
  PartsHandler(const TitleHandler& titleHandler, const app::Grids& grids);

  // d beyond 3 throws std::out_of_range; a dimension without cells has no list.
  bool hasDim(std::uint64_t d) const;
  // Entries of dimension d: "PartID", then one per part in ascending part number.
  std::uint64_t size(std::uint64_t d) const;
  const std::string& name(std::uint64_t d, std::uint64_t i) const;
  // The values of entry i, one per cell: the part id ("PartID"), or 1 for the
  // cells of the part and 0 for the others. The second form fills `values`
  // (resized to the cell count), so that one buffer serves every entry.
  std::vector<double> data(std::uint64_t d, std::uint64_t i) const;
  void data(std::uint64_t d, std::uint64_t i, std::vector<double>& values) const;

  const PartInfo& partInfo() const { return partInfo_; }

  friend std::ostream& operator<<(std::ostream& os, const PartsHandler& parts);

 private:
  using Names = std::unordered_map<std::uint64_t, std::string>;  // by internal part number

  // The entries of one dimension: entry 0 is "PartID", entry i > 0 the part
  // of internal number materials[i - 1].
  struct Entries {
    std::vector<std::string> names;
    std::vector<std::uint64_t> materials;
    const std::vector<std::uint64_t>* cells = nullptr;  // internal part number of every cell (the grids')
    std::vector<double> partIds;         // part id by internal number (NSRMU); empty: the number
  };

  PartsHandler(const TitleHandler& titleHandler, const app::Grids& grids, const std::vector<std::int64_t>* nsrmu);
  void initForDim_(std::uint64_t d, const app::Grids& grids, const Names& names,
                   const std::vector<std::int64_t>* nsrmu);
  const Entries& entries_(std::uint64_t d, const char* where) const;

  std::array<std::optional<Entries>, 4> parts_;
  PartInfo partInfo_;
};
