#include "convert/NodeMapper.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace app {

namespace {

const std::string kClass = "app::NodeMapper::";

}  // namespace

NodeMapper::Map& NodeMapper::emptyMap_(std::uint64_t refDim) {
  Map& map = maps_.at(refDim);
  if (!map.nodes.empty() || !map.inverse.empty())
    throw std::runtime_error(kClass + "initialize_:Maps are not empty for refDim=" + std::to_string(refDim));
  return map;
}

void NodeMapper::fill_(std::uint64_t refDim, std::vector<std::int64_t> nodes) {
  Map& map = emptyMap_(refDim);
  for (std::int64_t n : nodes)
    if (n < 1 || static_cast<std::uint64_t>(n) > nodeCount_)
      throw std::runtime_error(kClass + "initialize_:Node number " + std::to_string(n) + " out of range 1.." +
                               std::to_string(nodeCount_) + " for refDim=" + std::to_string(refDim));
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  nodes.shrink_to_fit();
  std::vector<std::int64_t> inverse(nodeCount_, -1);
  for (std::size_t k = 0; k < nodes.size(); ++k)
    inverse[static_cast<std::size_t>(nodes[k] - 1)] = static_cast<std::int64_t>(k);
  map.nodes = std::move(nodes);
  map.inverse = std::move(inverse);
}

void NodeMapper::initialize_(std::uint64_t refDim, const std::int64_t* nodes, std::uint64_t count) {
  emptyMap_(refDim);
  fill_(refDim, std::vector<std::int64_t>(nodes, nodes + count));
}

void NodeMapper::initializeBeams_(const std::int64_t* records, std::uint64_t count) {
  emptyMap_(1);
  if (count % 6 != 0)
    throw std::runtime_error(kClass + "initialize_:Connectivity for beams must be divisble by 6");
  std::vector<std::int64_t> nodes;
  nodes.reserve(count / 3);
  for (std::uint64_t i = 0; i < count; i += 6) {
    nodes.push_back(records[i]);
    nodes.push_back(records[i + 1]);
  }
  fill_(1, std::move(nodes));
}

NodeMapView NodeMapper::view(std::uint64_t refDim, const std::int64_t* nodes, std::uint64_t count) {
  if (refDim == 1)
    initializeBeams_(nodes, count);
  else
    initialize_(refDim, nodes, count);
  return view(refDim);
}

NodeMapView NodeMapper::view(std::uint64_t refDim) const {
  const Map& map = maps_.at(refDim);
  if (map.nodes.empty() || map.inverse.empty())
    throw std::runtime_error(kClass + "view:Maps are empty for refDim=" + std::to_string(refDim));
  return NodeMapView(map.nodes.data(), map.nodes.size(), map.inverse.data(), map.inverse.size());
}

}  // namespace app
