/*
 * Lists the parts in ascending key order, a negative part id coming out as a large unsigned
 * number, and supplies the part-id field's name.
 */
#include "core/PartInfo.h"

std::ostream& operator<<(std::ostream& os, const PartInfo& info) {
  os << "Part-Info: " << std::endl;
  for (const auto& [key, entry] : info)
    os << "  -- Internal part id: " << key << ", Name: " << entry.name
       << ", Part id: " << static_cast<std::uint64_t>(entry.partId) << std::endl;
  return os;
}

const std::string& partIdFieldName() {
  static const std::string name = "PartID";
  return name;
}
