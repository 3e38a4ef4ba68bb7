#pragma once
// Checks shared by the web records' JSON readers.
#include <nlohmann/json.hpp>

namespace web::detail {

// Throws the JSON library's type error 302 unless `j` is a number; booleans are refused.
void requireNumber(const nlohmann::json& j);

}  // namespace web::detail
