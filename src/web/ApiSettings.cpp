/*
 * Reads the API's address and credentials from the environment and decides whether a URL may carry
 * them. The address has a built-in fallback, whereas a missing credential throws. checkTransport
 * has libcurl parse the URL and judges the scheme and host it reports.
 */
#include "web/ApiSettings.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "BuildConfig.h"
#include "web/Requests.h"

namespace {

std::string environment(const char* name) {
  // An unset variable and an empty one both give an empty string, so callers need a single test.
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string required(std::string_view where, const char* name) {
  std::string value = environment(name);
  if (value.empty())
    throw std::runtime_error(std::string(where) + ":Environment variable " + name + " is not set");
  return value;
}

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};

// One part of a URL as the transfer library reads it; empty when it has none.
std::string urlPart(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK) return {};
  // libcurl allocated the text, so it must be released with curl_free, also when copying it
  // throws.
  const std::unique_ptr<char, CurlFree> text(raw);
  return text.get();
}

bool isLoopbackHost(std::string host) {
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (host == "localhost") return true;
  // An IPv6 host arrives in brackets, which inet_pton does not accept, so they are stripped first.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1 &&
           std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  }
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace

std::string apiBaseUrl() {
  std::string url = environment("VEXMORA_API_URL");
  if (url.empty()) url = vexmora::config::apiBaseUrl;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

ApiCredentials apiCredentials(std::string_view where) {
  ApiCredentials credentials;
  // Read in this order, so with several variables missing the error names the first.
  credentials.clientSecret = required(where, "VEXMORA_CLIENT_SECRET");
  credentials.user = required(where, "VEXMORA_API_USER");
  credentials.password = required(where, "VEXMORA_API_PASSWORD");
  return credentials;
}

void checkTransport(std::string_view where, std::string_view url) {
  // Always throws, so the checks below rely on not continuing after a call to it.
  const auto refuse = [&](const char* reason) {
    throw std::runtime_error(std::string(where) + ":Refused URL '" + urlForDisplay(url) + "': " + reason);
  };
  const std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
  // The copy supplies the terminating null that a string_view lacks. With no flags set, a URL
  // without a scheme is refused rather than completed by a guess.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    refuse("not a URL");
  const std::string scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
  if (scheme == "https") return;
  if (scheme != "http") refuse("only https is allowed");
  if (!isLoopbackHost(urlPart(parsed.get(), CURLUPART_HOST)))
    refuse("plain http is allowed for a loopback host only");
}
