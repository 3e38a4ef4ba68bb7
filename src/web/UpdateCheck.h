#pragma once
// The update check: the latest released version as the web API reports it,
// compared with the build's version.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "web/Route.h"

struct Version {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t patch = 0;

  // Reads "<int><any char><int><any char><int>" as a text stream does; reading
  // stops at the first item that cannot be read, leaving the rest 0. Never throws.
  static Version parse(std::string_view text);

  // Equal to the build's version.
  bool isCurrent() const;
  // Lower than the build's version.
  bool isBehindBuild() const;
  // "major.minor.patch".
  std::string str() const;
};

std::ostream& operator<<(std::ostream& os, const Version& v);

// The route with the API's "latest" operation below the route prefix.
class VersionRoute : public Route {
 public:
  VersionRoute(std::string_view baseUrl, std::string_view prefix, long timeout = Requests::kDefaultTimeout,
               long connectTimeout = Requests::kDefaultConnectTimeout);

  // The "version" text of GET latestUrl + "?osname=" + osname + "&platform=" + platform;
  // an answer with a status other than 2xx is refused.
  std::string getLatest(std::string_view osname, std::string_view platform);

  const std::string& latestUrl() const { return latestUrl_; }

 private:
  std::string latestUrl_;
};

// Asks the web API (apiBaseUrl(), "vexmora/v1") for the latest version for
// "linux" and "x86_64".
Version checkLatestVersion();
