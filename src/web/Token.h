#pragma once
// Decoding of a JSON Web Token's header and payload. The signature is neither
// decoded nor verified. In namespace web because OpenSSL also names a type SSL.
#include <string>
#include <string_view>
#include <utility>

namespace web {

class SSL {
 public:
  // Header and payload texts of `token` ("header.payload.signature"; anything
  // after the second dot is ignored). Throws std::runtime_error
  // "SSL::decodeJWT:Invalid JWT format" without two dots, and
  // "SSL::base64Decode_:Error during base64 decoding" for a segment that is not base64url.
  static std::pair<std::string, std::string> decodeJWT(std::string_view token);

 private:
  static std::string base64UrlToBase64_(std::string_view segment);
  static std::string base64Decode_(std::string_view text);
};

}  // namespace web
