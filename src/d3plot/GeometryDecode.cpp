/*
 * Checks the node words of connectivity records element by element and throws at the first number
 * outside 1 to numNodes.
 */
#include "d3plot/GeometryDecode.h"

#include <stdexcept>

namespace d3plot::detail {

void checkNodeNumbers(const std::vector<std::int64_t>& records, const ElementClass& cls, std::int64_t numNodes,
                      const std::string& where) {
  const auto n = static_cast<std::int64_t>(records.size());
  // Visits whole records only, which keeps r + k inside the vector. For beams, r = 6 is the second
  // record and is reported as 6 / 6 + 1 = 2.
  for (std::int64_t r = 0; r + cls.recordWords <= n; r += cls.recordWords) {
    for (std::int64_t k = 0; k < cls.nodeWords; ++k) {
      const std::int64_t node = records[static_cast<std::size_t>(r + k)];
      if (node < 1 || node > numNodes)
        throw std::runtime_error(where + ": " + cls.section + ": node number " + std::to_string(node) + " of " +
                                 cls.element + " " + std::to_string(r / cls.recordWords + 1) +
                                 " is outside 1 to " + std::to_string(numNodes));
    }
  }
}

}  // namespace d3plot::detail
