#include "web/JsonFields.h"

namespace web::detail {

const nlohmann::json* presentValue(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) {
    return nullptr;
  }
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) {
    return nullptr;
  }
  return &*it;
}

void requireNumber(const nlohmann::json& j) {
  if (!j.is_number()) {
    throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + j.type_name(), &j);
  }
}

}  // namespace web::detail
