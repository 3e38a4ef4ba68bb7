#pragma once
// Helpers shared by the web records' JSON mappings and printers.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace web::detail {

// The value under `key` when `j` is an object holding it and it is not null.
const nlohmann::json* presentValue(const nlohmann::json& j, const char* key);

// Reads an optional field: absent when the key is missing or null.
template <class T>
void readOptional(const nlohmann::json& j, const char* key, std::optional<T>& field) {
  if (const nlohmann::json* v = presentValue(j, key)) {
    field = v->get<T>();
  } else {
    field.reset();
  }
}

// Writes an optional field, null when absent.
template <class T>
void writeOptional(nlohmann::json& j, const char* key, const std::optional<T>& field) {
  if (field) {
    j[key] = *field;
  } else {
    j[key] = nullptr;
  }
}

// Throws the JSON library's type error 302 unless `j` is a number (booleans refused).
void requireNumber(const nlohmann::json& j);

}  // namespace web::detail
