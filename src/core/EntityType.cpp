/*
 * Prints an entity type; Node appears as "Point".
 */
#include "core/EntityType.h"

namespace qdcore::grid {

std::ostream& operator<<(std::ostream& os, EntityType type) {
  switch (type) {
    case EntityType::Node: return os << "Point";
    case EntityType::Cell: return os << "Cell";
  }
  // Reached by values cast from other numbers.
  return os << "Unknown";
}

}  // namespace qdcore::grid
