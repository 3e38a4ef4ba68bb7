/*
 * Derives sizes and properties of a mesh from the element types of its proxy: the total of node
 * references, and the approximation order that all its elements must share.
 */
#include "io/core/GridProxy.h"

#include <stdexcept>

namespace korvel::grid::proxy {

std::uint64_t connectivitySize(const GridProxy& p) {
  std::uint64_t n = 0;
  for (std::uint64_t i = 0; i < p.numEntities; ++i)
    n += static_cast<std::uint64_t>(qdcore::grid::numElementNodes(p.elementTypes[i]));
  return n;
}

std::int64_t approxOrder(const GridProxy& p) {
  // An empty proxy has no first element to compare the others with.
  if (isEmpty(p)) return 0;
  const std::int64_t order = qdcore::grid::elementApproxOrder(p.elementTypes[0]);
  for (std::uint64_t i = 1; i < p.numEntities; ++i)
    if (qdcore::grid::elementApproxOrder(p.elementTypes[i]) != order)
      throw std::runtime_error("korvel::grid::proxy::approxOrder: Different approx. orders detected!");
  return order;
}

}  // namespace korvel::grid::proxy
