#pragma once
// The shape of a field's values at one entity.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

enum class AttributeKind : std::uint8_t {
  Scalar = 0,   // 1 component
  Vector = 1,   // 3 components
  Tensor6 = 2,  // 6 components of a symmetric tensor
  Tensor = 3,   // 9 components
};

// Components per entity: 1, 3, 6 or 9.
std::uint64_t attributeDim(AttributeKind kind);

// The kind of `components` values per entity; none for a count other than 1, 3, 6 or 9.
std::optional<AttributeKind> attributeKindOf(std::uint64_t components);

// "scalar", "vector", "tensor6" or "tensor"; also the HDF5 group name.
std::string attributeName(AttributeKind kind);

std::ostream& operator<<(std::ostream& os, AttributeKind kind);
