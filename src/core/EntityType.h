#pragma once
// Where a field lives: on nodes or on cells.
#include <cstdint>
#include <ostream>

namespace qdcore::grid {

enum class EntityType : std::uint8_t { Node = 0, Cell = 1 };

// "Point", "Cell" or "Unknown"; never fails.
std::ostream& operator<<(std::ostream& os, EntityType type);

}  // namespace qdcore::grid

using qdcore::grid::EntityType;
