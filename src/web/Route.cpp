#include "web/Route.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

const std::string kAccept = "accept: application/json";

// Parses an answer; an error whose text would carry one of `secrets` (a server
// may echo what it was sent) leaves with them blanked out, any other unchanged.
nlohmann::json parseAnswer(const std::string& answer, std::initializer_list<std::string_view> secrets) {
  try {
    return nlohmann::json::parse(answer, nullptr, true, false);
  } catch (const std::exception& e) {
    const std::string text = e.what();
    // Every byte that belongs to an occurrence of a secret, found in the original
    // text, so that overlapping secrets are blanked out whole.
    std::vector<bool> hidden(text.size(), false);
    for (std::string_view secret : secrets) {
      if (secret.empty()) continue;
      for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1))
        std::fill_n(hidden.begin() + static_cast<std::ptrdiff_t>(at), secret.size(), true);
    }
    if (std::find(hidden.begin(), hidden.end(), true) == hidden.end()) throw;
    std::string blanked;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!hidden[i])
        blanked += text[i];
      else if (i == 0 || !hidden[i - 1])
        blanked += "[redacted]";
    }
    throw std::runtime_error(blanked);
  }
}

bool isTokenCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

Route::Route(std::string_view baseUrl, std::string_view prefix, long timeout, long connectTimeout) {
  checkTransport("Route::Route", baseUrl);
  client_ = std::make_unique<Requests>(timeout, connectTimeout);
  baseUrl_ = std::string(baseUrl);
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
  const std::string code = client_->head(std::string(url) + "/", &headers);
  if (code != "200")
    throw std::runtime_error("Route::testConnection_ failed for '" + std::string(url) +
                             "'. response = " + code);
}

TokenRoute::TokenRoute(std::string_view baseUrl, std::string_view prefix, long timeout, long connectTimeout)
    : Route(baseUrl, prefix, timeout, connectTimeout), tokenUrl_(this->baseUrl() + "/token") {}

void TokenRoute::requestToken(std::string_view clientId, const ApiCredentials& credentials,
                              std::string& token) {
  const std::string user = client().escape(credentials.user);
  const std::string password = client().escape(credentials.password);
  const std::string secret = client().escape(credentials.clientSecret);
  const std::string body = "grant_type=password&username=" + user + "&password=" + password +
                           "&scope=&client_id=" + std::string(clientId) + "&client_secret=" + secret;
  const std::vector<std::string> headers{kAccept};
  const std::string answer = client().post(tokenUrl_, body, &headers);
  // An echo of the form carries the credentials percent-encoded.
  const TokenResponse response = parseAnswer(answer, {credentials.clientSecret, credentials.user,
                                                      credentials.password, secret, user, password})
                                     .get<TokenResponse>();
  token = response.access_token;
}

HostInfo TokenRoute::getHostInfo(std::string_view token) {
  const std::vector<std::string> headers{authorization_("TokenRoute::getHostInfo", token), kAccept};
  const std::string answer = client().get(url() + "/hostinfo", &headers);
  return parseAnswer(answer, {token}).get<HostInfo>();
}

void TokenRoute::createEntry(std::string_view token, const CreateEntryData& entry) {
  const std::vector<std::string> headers{authorization_("TokenRoute::createEntry", token), kAccept,
                                         "Content-Type: application/json"};
  const std::string body = nlohmann::json(entry).dump();
  const std::string answer = client().post(url() + "/create_entry", body, &headers);
  const CreateEntryData echo = parseAnswer(answer, {token}).get<CreateEntryData>();
  if (echo.runtime_data != entry.runtime_data) throw std::runtime_error("sendToSB failed");
}

std::string TokenRoute::authorization_(std::string_view where, std::string_view token) {
  bool valid = !token.empty();
  for (char c : token) valid = valid && isTokenCharacter(c);
  if (!valid)
    throw std::runtime_error(std::string(where) +
                             ":Access token holds characters a JSON Web Token does not have");
  return "Authorization: Bearer " + std::string(token);
}
