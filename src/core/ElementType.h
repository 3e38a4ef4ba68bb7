#pragma once
// Cell types of a mesh and their per-type tables.
#include <array>
#include <cstdint>
#include <ostream>

namespace qdcore::grid {

enum class ElementType : std::uint64_t {
  Point = 0,
  Segment2 = 1,
  Segment3 = 2,
  Segment4 = 3,
  Tria3 = 4,
  Tria6 = 5,
  Tria10 = 6,
  Quad4 = 7,
  Quad8 = 8,
  Quad9 = 9,
  Quad16 = 10,
  Tetra4 = 11,
  Tetra10 = 12,
  Hexa8 = 13,
  Hexa20 = 14,
  Prism6 = 15,
  Prism15 = 16,
  Pyramid5 = 17,
  Pyramid13 = 18,
};

inline constexpr std::size_t numElementTypes = 19;
using ElementTable = std::array<std::int64_t, numElementTypes>;

// Node count, shape family (0 point .. 7 pyramid) and approximation order per type.
inline constexpr ElementTable elementNodesTable = {1, 2, 3, 4, 3, 6, 10, 4, 8, 9,
                                                    16, 4, 10, 8, 20, 6, 15, 5, 13};
inline constexpr ElementTable elementShapeTable = {0, 1, 1, 1, 2, 2, 2, 3, 3, 3,
                                                    3, 4, 4, 5, 5, 6, 6, 7, 7};
inline constexpr ElementTable elementApproxOrderTable = {0, 1, 2, 3, 1, 2, 3, 1, 2, 2,
                                                          3, 1, 2, 1, 2, 1, 2, 1, 2};

// Writes the type's name ("Point" .. "Pyramid13"); an unknown type throws and
// writes nothing.
std::ostream& operator<<(std::ostream& os, ElementType type);

// The entry of `table` for `type`; an unknown type throws the printer's error.
std::int64_t elementApply(ElementType type, const ElementTable& table);

std::int64_t numElementNodes(ElementType type);
std::int64_t elementShape(ElementType type);
std::int64_t elementApproxOrder(ElementType type);

}  // namespace qdcore::grid

using qdcore::grid::ElementType;
