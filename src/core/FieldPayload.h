#pragma once
// The content of one field handed to a writer: either the index of an earlier
// step that holds the same field (the writer stores a link), or the values.
#include <cstdint>
#include <variant>

template <class T>
using FieldPayload = std::variant<std::uint64_t, const T*>;
