/*
 * Lets numbers of every kind pass; otherwise the error message carries the type name found.
 */
#include "web/JsonFields.h"

#include <string>

namespace web::detail {

void requireNumber(const nlohmann::json& j) {
  if (!j.is_number()) {
    throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + j.type_name(),
                                             &j);
  }
}

}  // namespace web::detail
