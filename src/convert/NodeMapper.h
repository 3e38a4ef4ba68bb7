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

  // Each initializer fills the map of a dimension and returns the local index
  // of every node number (-1 for an unused node) for the lookups of whoever
  // builds the mesh; the map itself keeps only the used nodes.
  //
  // The map of refDim from node numbers (each in 1..node count).
  std::vector<std::int64_t> initialize_(std::uint64_t refDim, const std::int64_t* nodes, std::uint64_t count);
  // The map of refDim 1 from beam records of six words (two end nodes,
  // orientation node, two further words, material).
  std::vector<std::int64_t> initializeBeams_(const std::int64_t* records, std::uint64_t count);
  // The map of refDim from `count` records of `recordWords` words each: the
  // first `nodeWords` words of a record that are not 0 (each in 1..node count).
  std::vector<std::int64_t> initializeRecords_(std::uint64_t refDim, const std::int64_t* records,
                                               std::uint64_t count, std::uint64_t recordWords,
                                               std::uint64_t nodeWords);

  // Initializes the map of refDim (beam records for refDim 1) and returns its view.
  NodeMapView view(std::uint64_t refDim, const std::int64_t* nodes, std::uint64_t count);
  // The view of an initialized map.
  NodeMapView view(std::uint64_t refDim) const;

  std::uint64_t nodeCount() const { return nodeCount_; }

 private:
  struct Map {
    bool filled = false;
    std::vector<std::int64_t> nodes;
  };

  Map& emptyMap_(std::uint64_t refDim);
  template <class ForEachNode>
  std::vector<std::int64_t> fill_(std::uint64_t refDim, const ForEachNode& forEachNode);

  std::uint64_t nodeCount_;
  std::array<Map, 4> maps_;
};

}  // namespace app
