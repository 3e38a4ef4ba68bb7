#pragma once
// Clients of the web API. A route binds one HTTP client to the API's base URL
// and a route prefix and proves at construction that both answer 200. A request
// that fails in transfer raises the HTTP client's error followed by ". Cannot
// reach the web API at '<url>' (VEXMORA_API_URL sets its address)".
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/ApiSettings.h"
#include "web/HostInfo.h"
#include "web/Requests.h"
#include "web/RunReport.h"

class Route {
 public:
  // Refuses a URL that would send in clear (checkTransport), then tests the
  // connection: HEAD baseUrl + "/" and, with a prefix, baseUrl + "/" + prefix + "/".
  // The time-outs are those of the route's HTTP client.
  Route(std::string_view baseUrl, std::string_view prefix, long timeout = Requests::kDefaultTimeout,
        long connectTimeout = Requests::kDefaultConnectTimeout);

  const std::string& baseUrl() const { return baseUrl_; }
  // baseUrl + "/" + prefix, or baseUrl with an empty prefix.
  const std::string& url() const { return url_; }

 protected:
  // The body of a GET or POST to `url`. Any status but 2xx (a redirect too, which
  // is not followed) raises "<where>:<what> refused: HTTP <code> (<category>) from
  // '<url>'", quoting nothing of the answer.
  std::string get_(std::string_view where, std::string_view what, const std::string& url,
                   const std::vector<std::string>& headers);
  std::string post_(std::string_view where, std::string_view what, const std::string& url,
                    std::string_view body, const std::vector<std::string>& headers);

  Requests& client() { return *client_; }

 private:
  // Throws "Route::testConnection_ failed for '<url>'. response = <code>" unless
  // HEAD url + "/" answers exactly 200.
  void testConnection_(std::string_view url);
  void checkStatus_(std::string_view where, std::string_view what, const std::string& url) const;

  std::unique_ptr<Requests> client_;
  std::string baseUrl_;
  std::string url_;
};

// The operations of the telemetry: token, host information, run report.
class TokenRoute : public Route {
 public:
  TokenRoute(std::string_view baseUrl, std::string_view prefix, long timeout = Requests::kDefaultTimeout,
             long connectTimeout = Requests::kDefaultConnectTimeout);

  // Password grant at baseUrl + "/token"; the access token is assigned to `token`
  // only once the answer has been read completely.
  void requestToken(std::string_view clientId, const ApiCredentials& credentials, std::string& token);
  // GET url + "/hostinfo" with the bearer token.
  HostInfo getHostInfo(std::string_view token);
  // POST url + "/create_entry"; throws "sendToSB failed" unless the echoed
  // runtime_data equals the one sent.
  void createEntry(std::string_view token, const CreateEntryData& entry);
  // These three requests carry credentials, which a server may echo: their errors
  // quote nothing of an answer. One that is not JSON fails with
  // "[json.exception.parse_error.<id>] the <answer> is not JSON text".

  const std::string& tokenUrl() const { return tokenUrl_; }

 private:
  // "Authorization: Bearer " + token, for a token of JSON Web Token characters only.
  static std::string authorization_(std::string_view where, std::string_view token);

  std::string tokenUrl_;
};
