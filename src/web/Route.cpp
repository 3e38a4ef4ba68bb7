/*
 * Sends the requests of the telemetry and turns the answers into structs, with the checks in
 * layers. A transfer error is rethrown with the URL, then the HTTP status is tested, and last the
 * body is parsed and converted. The status is read from the shared client after the request, so
 * its check has to come before the next request. A token filled in by requestToken is not stored
 * here; the caller passes it to getHostInfo and createEntry.
 */
#include "web/Route.h"

#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

const std::string kAccept = "accept: application/json";

// There is no branch for 2xx because checkStatus_ returns before it asks for a category. So 302
// gives "redirect, not followed", while 0 or 600 falls through to "no HTTP status".
std::string statusCategory(long status) {
  if (status >= 100 && status < 200) return "informational";
  if (status >= 300 && status < 400) return "redirect, not followed";
  if (status >= 400 && status < 500) return "client error";
  if (status >= 500 && status < 600) return "server error";
  return "no HTTP status";
}

// The request's result; a failed transfer leaves with the URL it went to added.
template <class Request>
auto reaching(std::string_view url, Request&& request) {
  try {
    return request();
  } catch (const TransferError& e) {
    // The type stays TransferError, so a caller that catches it still does; other exceptions pass
    // through unchanged.
    throw TransferError(std::string(e.what()) + ". Cannot reach the web API at '" + urlForDisplay(url) +
                        "' (VEXMORA_API_URL sets its address)");
  }
}

// The answer to a request that carried credentials, parsed. A server may echo
// what it was sent, so a parse error keeps its id and none of its text.
nlohmann::json parseQuietly(const std::string& answer, std::string_view what) {
  try {
    // The flags let the parser throw and keep comments an error, so an answer with a comment in it
    // is not JSON either.
    return nlohmann::json::parse(answer, nullptr, true, false);
  } catch (const nlohmann::json::parse_error& e) {
    throw std::runtime_error("[json.exception.parse_error." + std::to_string(e.id) + "] the " +
                             std::string(what) + " is not JSON text");
  }
}

// The base64url alphabet and the dot between the segments. Spaces and line breaks are left out
// because they would break up the header line the token is put into.
bool isTokenCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

Route::Route(std::string_view baseUrl, std::string_view prefix, long timeout, long connectTimeout) {
  // Comes first so that a refused URL causes no traffic. The client must then exist before
  // testConnection_, which sends through it.
  checkTransport("Route::Route", baseUrl);
  client_ = std::make_unique<Requests>(timeout, connectTimeout);
  baseUrl_ = std::string(baseUrl);
  // The base is tested on its own first, so the error's URL tells whether the base or the prefix
  // is at fault. With a prefix two HEAD requests go out, without one a single request.
  testConnection_(baseUrl_);
  if (prefix.empty()) {
    url_ = baseUrl_;
  } else {
    url_ = baseUrl_ + "/" + std::string(prefix);
    testConnection_(url_);
  }
}

void Route::testConnection_(std::string_view url) {
  const std::vector<std::string> headers{kAccept};
  const std::string target = std::string(url) + "/";
  const std::string code = reaching(target, [&] { return client_->head(target, &headers); });
  // Stricter than checkStatus_: 204 passes there but fails here.
  if (code != "200")
    throw std::runtime_error("Route::testConnection_ failed for '" + urlForDisplay(url) +
                             "'. response = " + code);
}

std::string Route::get_(std::string_view where, std::string_view what, const std::string& url,
                        const std::vector<std::string>& headers) {
  std::string answer = reaching(url, [&] { return client_->get(url, &headers); });
  // Throwing here drops the answer, so a refused request never hands its body to the caller.
  checkStatus_(where, what, url);
  return answer;
}

std::string Route::post_(std::string_view where, std::string_view what, const std::string& url,
                         std::string_view body, const std::vector<std::string>& headers) {
  std::string answer = reaching(url, [&] { return client_->post(url, body, &headers); });
  checkStatus_(where, what, url);
  return answer;
}

void Route::checkStatus_(std::string_view where, std::string_view what, const std::string& url) const {
  const long status = client_->status();
  if (status >= 200 && status < 300) return;
  throw std::runtime_error(std::string(where) + ":" + std::string(what) + " refused: HTTP " +
                           std::to_string(status) + " (" + statusCategory(status) + ") from '" +
                           urlForDisplay(url) + "'");
}

// The token URL hangs below the base URL and not the prefix, unlike the other two operations.
// Route is built first, so baseUrl() is already set here.
TokenRoute::TokenRoute(std::string_view baseUrl, std::string_view prefix, long timeout, long connectTimeout)
    : Route(baseUrl, prefix, timeout, connectTimeout), tokenUrl_(this->baseUrl() + "/token") {}

void TokenRoute::requestToken(std::string_view clientId, const ApiCredentials& credentials,
                              std::string& token) {
  // These values go into a form body, where a raw '&' or '=' would end a field early.
  const std::string user = client().escape(credentials.user);
  const std::string password = client().escape(credentials.password);
  const std::string secret = client().escape(credentials.clientSecret);
  const std::string body = "grant_type=password&username=" + user + "&password=" + password +
                           "&scope=&client_id=" + std::string(clientId) + "&client_secret=" + secret;
  const std::vector<std::string> headers{kAccept};
  const std::string answer = post_("TokenRoute::requestToken", "token request", tokenUrl_, body, headers);
  // The conversion also requires token_type, so an answer without it fails although only
  // access_token is used.
  const TokenResponse response = parseQuietly(answer, "token answer").get<TokenResponse>();
  token = response.access_token;
}

HostInfo TokenRoute::getHostInfo(std::string_view token) {
  // The header is built before the request, so a malformed token throws without anything being
  // sent.
  const std::vector<std::string> headers{authorization_("TokenRoute::getHostInfo", token), kAccept};
  const std::string answer =
      get_("TokenRoute::getHostInfo", "host information request", url() + "/hostinfo", headers);
  return parseQuietly(answer, "host information answer").get<HostInfo>();
}

void TokenRoute::createEntry(std::string_view token, const CreateEntryData& entry) {
  const std::vector<std::string> headers{authorization_("TokenRoute::createEntry", token), kAccept,
                                         "Content-Type: application/json"};
  // A text that is not UTF-8 (a path in an error) goes with U+FFFD in place of
  // its bad bytes; the echo must hold what went.
  const std::string body =
      nlohmann::json(entry).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Parsed back from the body instead of taken from `entry`: a byte 0xFF in exit_message went out
  // as U+FFFD, and the echo could not equal the original.
  const CreateEntryData sent = nlohmann::json::parse(body).get<CreateEntryData>();
  const std::string answer =
      post_("TokenRoute::createEntry", "run report", url() + "/create_entry", body, headers);
  const CreateEntryData echo = parseQuietly(answer, "run report's echo").get<CreateEntryData>();
  // host_info has to be present in the echo, since from_json requires it, but a difference there
  // is no error.
  if (echo.runtime_data != sent.runtime_data) throw std::runtime_error("sendToSB failed");
}

std::string TokenRoute::authorization_(std::string_view where, std::string_view token) {
  // An empty token is refused with the same message. Only the characters are tested, not the
  // number of segments, so "abc" passes.
  bool valid = !token.empty();
  for (char c : token) valid = valid && isTokenCharacter(c);
  if (!valid)
    throw std::runtime_error(std::string(where) +
                             ":Access token holds characters a JSON Web Token does not have");
  return "Authorization: Bearer " + std::string(token);
}
