/*
 * Looks up the name and the properties of a mesh cell type, using the enumerator's value as the
 * index. Hexa20 is 14, which gives 20 nodes, shape 5 and order 2. The printer and elementApply
 * both check the range before they index.
 */
#include "core/ElementType.h"

#include <sstream>
#include <stdexcept>
#include <string>

namespace qdcore::grid {

namespace {
// The order must follow the enumerator values; a missing entry would still compile and leave a
// null pointer at the end.
constexpr std::array<const char*, numElementTypes> kNames = {
    "Point",  "Segment2", "Segment3", "Segment4", "Tria3",  "Tria6",   "Tria10",
    "Quad4",  "Quad8",    "Quad9",    "Quad16",   "Tetra4", "Tetra10", "Hexa8",
    "Hexa20", "Prism6",   "Prism15",  "Pyramid5", "Pyramid13"};
}  // namespace

std::ostream& operator<<(std::ostream& os, ElementType type) {
  const auto value = static_cast<std::uint64_t>(type);
  if (value >= numElementTypes)
    throw std::runtime_error("qdcore::grid::operator<<:'" + std::to_string(value) +
                             "' Unknown element type!");
  return os << kNames[value];
}

std::int64_t elementApply(ElementType type, const ElementTable& table) {
  const auto value = static_cast<std::uint64_t>(type);
  if (value >= numElementTypes) {
    std::ostringstream unused;
    // Reusing the printer keeps the error text in one place.
    unused << type;  // throws the printer's error
  }
  return table[value];
}

std::int64_t numElementNodes(ElementType type) { return elementApply(type, elementNodesTable); }
std::int64_t elementShape(ElementType type) { return elementApply(type, elementShapeTable); }
std::int64_t elementApproxOrder(ElementType type) {
  return elementApply(type, elementApproxOrderTable);
}

}  // namespace qdcore::grid
