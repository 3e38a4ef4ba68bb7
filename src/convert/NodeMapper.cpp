/*
 * Builds, per mesh dimension, the ascending list of used node numbers and hands back the inverse
 * table from node number to local index. The initializers differ in which words of their input
 * they mark; fill_ does the numbering for all of them. A dimension can be filled once, and must be
 * before its view is taken.
 */
#include "convert/NodeMapper.h"

#include <stdexcept>
#include <string>

namespace app {

namespace {

const std::string kClass = "app::NodeMapper::";

}  // namespace

NodeMapper::Map& NodeMapper::emptyMap_(std::uint64_t refDim) {
  Map& map = maps_.at(refDim);
  // A separate flag is tested because a mesh without nodes is filled too, yet its list stays
  // empty.
  if (map.filled)
    throw std::runtime_error(kClass + "initialize_:Maps are not empty for refDim=" + std::to_string(refDim));
  return map;
}

// `forEachNode(mark)` calls mark(n) for every node number n, in input order.
// The used nodes are marked in the inverse map, then numbered in one sweep in
// ascending node number.
template <class ForEachNode>
std::vector<std::int64_t> NodeMapper::fill_(std::uint64_t refDim, const ForEachNode& forEachNode) {
  Map& map = emptyMap_(refDim);
  constexpr std::int64_t kUnused = -1;
  std::vector<std::int64_t> inverse(nodeCount_, kUnused);
  std::uint64_t used = 0;
  forEachNode([&](std::int64_t n) {
    // Checked before the table is indexed; numbers start at 1, so node 1 uses slot 0.
    if (n < 1 || static_cast<std::uint64_t>(n) > nodeCount_)
      throw std::runtime_error(kClass + "initialize_:Node number " + std::to_string(n) + " out of range 1.." +
                               std::to_string(nodeCount_) + " for refDim=" + std::to_string(refDim));
    std::int64_t& slot = inverse[static_cast<std::size_t>(n - 1)];
    // Counts a repeated node once; the 0 stored next is only a mark until the sweep.
    if (slot == kUnused) ++used;
    slot = 0;
  });
  std::vector<std::int64_t> nodes;
  nodes.reserve(used);
  for (std::size_t i = 0; i < inverse.size(); ++i) {
    if (inverse[i] == kUnused) continue;
    // With 5 nodes and marks 4, 2, 4 the table becomes -1, 0, -1, 1, -1 and the list 2, 4.
    inverse[i] = static_cast<std::int64_t>(nodes.size());
    nodes.push_back(static_cast<std::int64_t>(i + 1));
  }
  // Stored only after every mark has passed, so a bad node number leaves the map unfilled.
  map.nodes = std::move(nodes);
  map.filled = true;
  return inverse;
}

std::vector<std::int64_t> NodeMapper::initialize_(std::uint64_t refDim, const std::int64_t* nodes,
                                                  std::uint64_t count) {
  return fill_(refDim, [&](const auto& mark) {
    for (std::uint64_t i = 0; i < count; ++i) mark(nodes[i]);
  });
}

std::vector<std::int64_t> NodeMapper::initializeBeams_(const std::int64_t* records, std::uint64_t count) {
  emptyMap_(1);
  if (count % 6 != 0)
    throw std::runtime_error(kClass + "initialize_:Connectivity for beams must be divisble by 6");
  // Marks the end nodes alone: a record starting 7, 9, 12 leaves orientation node 12 out unless
  // some beam ends there.
  return fill_(1, [&](const auto& mark) {
    for (std::uint64_t i = 0; i < count; i += 6) {
      mark(records[i]);
      mark(records[i + 1]);
    }
  });
}

std::vector<std::int64_t> NodeMapper::initializeRecords_(std::uint64_t refDim, const std::int64_t* records,
                                                         std::uint64_t count, std::uint64_t recordWords,
                                                         std::uint64_t nodeWords) {
  // Here the count is in records, not words as for beams: 2 records of 11 words span 22.
  return fill_(refDim, [&](const auto& mark) {
    for (std::uint64_t i = 0; i < count; ++i, records += recordWords)
      for (std::uint64_t k = 0; k < nodeWords; ++k)
        if (records[k] != 0) mark(records[k]);
  });
}

NodeMapView NodeMapper::view(std::uint64_t refDim, const std::int64_t* nodes, std::uint64_t count) {
  if (refDim == 1)
    initializeBeams_(nodes, count);
  else
    initialize_(refDim, nodes, count);
  return view(refDim);
}

// Throws also for a filled map without nodes, since the list itself is tested.
NodeMapView NodeMapper::view(std::uint64_t refDim) const {
  const Map& map = maps_.at(refDim);
  if (map.nodes.empty())
    throw std::runtime_error(kClass + "view:Maps are empty for refDim=" + std::to_string(refDim));
  return NodeMapView(map.nodes.data(), map.nodes.size(), nodeCount_);
}

}  // namespace app
