#pragma once
// For each mesh dimension 0 to 3, the d3plot node numbers that the mesh uses and
// the map from node number to local index.
#include <array>
#include <cstdint>
#include <vector>

#include "core/NodeMapView.h"

namespace app {

class NodeMapper {
 public:
  explicit NodeMapper(std::uint64_t nodeCount) : nodeCount_(nodeCount) {}

  // Fills the map of refDim from node numbers (each in 1..node count).
  void initialize_(std::uint64_t refDim, const std::int64_t* nodes, std::uint64_t count);
  // Fills the map of refDim 1 from beam records of six words (two end nodes,
  // orientation node, two further words, material).
  void initializeBeams_(const std::int64_t* records, std::uint64_t count);
  // Fills the map of refDim from `count` records of `recordWords` words each:
  // the first `nodeWords` words of a record that are not 0 (each in 1..node count).
  void initializeRecords_(std::uint64_t refDim, const std::int64_t* records, std::uint64_t count,
                          std::uint64_t recordWords, std::uint64_t nodeWords);

  // Initializes the map of refDim (beam records for refDim 1) and returns its view.
  NodeMapView view(std::uint64_t refDim, const std::int64_t* nodes, std::uint64_t count);
  // The view of an initialized map.
  NodeMapView view(std::uint64_t refDim) const;

  std::uint64_t nodeCount() const { return nodeCount_; }

 private:
  struct Map {
    std::vector<std::int64_t> nodes;
    std::vector<std::int64_t> inverse;
  };

  Map& emptyMap_(std::uint64_t refDim);
  template <class ForEachNode>
  void fill_(std::uint64_t refDim, const ForEachNode& forEachNode);

  std::uint64_t nodeCount_;
  std::array<Map, 4> maps_;
};

}  // namespace app
