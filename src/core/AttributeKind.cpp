/*
 * Converts between attribute kinds, component counts and names through two tables that are indexed
 * by the kind's numeric value.
 */
#include "core/AttributeKind.h"

#include <array>
#include <stdexcept>

namespace {
// The order follows the enumerators, 0 to 3, in both tables; a new kind needs an entry in each.
constexpr std::array<std::uint64_t, 4> kDims = {1, 3, 6, 9};
constexpr std::array<const char*, 4> kNames = {"scalar", "vector", "tensor6", "tensor"};
}  // namespace

std::uint64_t attributeDim(AttributeKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  if (i >= kDims.size()) throw std::runtime_error("attributeDim::Unknown attribute");
  return kDims[i];
}

std::optional<AttributeKind> attributeKindOf(std::uint64_t components) {
  // A count of 6 matches at index 2 and gives Tensor6.
  for (std::size_t i = 0; i < kDims.size(); ++i)
    if (kDims[i] == components) return static_cast<AttributeKind>(i);
  return std::nullopt;
}

std::string attributeName(AttributeKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  if (i >= kNames.size()) throw std::runtime_error("attributeName::Unknown attribute");
  return kNames[i];
}

std::ostream& operator<<(std::ostream& os, AttributeKind kind) { return os << attributeName(kind); }
