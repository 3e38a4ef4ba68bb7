/*
 * Asks the web API for the latest version and compares it number by number with the build's.
 * VersionRoute fetches the text, Version::parse turns it into three integers, and the comparisons
 * use the constants of BuildConfig.h. Request and JSON errors reach the caller, while text that is
 * no version parses without an error.
 */
#include "web/UpdateCheck.h"

#include <locale>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "BuildConfig.h"

// "0.10.0" gives 0, 10, 0 and "1.2" gives 1, 2, 0. "v1.2.3" fails at the first read and stays
// 0.0.0.
Version Version::parse(std::string_view text) {
  std::istringstream in{std::string(text)};
  // A global locale that groups digits with '.' could otherwise read across the separators.
  in.imbue(std::locale::classic());
  Version v;
  char separator = 0;
  // Each read stops the chain once the stream has failed; a failed number reads as
  // 0, or the nearest limit when it does not fit.
  in >> v.major >> separator >> v.minor >> separator >> v.patch;
  return v;
}

bool Version::isCurrent() const {
  return major == vexmora::config::versionMajor && minor == vexmora::config::versionMinor &&
         patch == vexmora::config::versionPatch;
}

bool Version::isBehindBuild() const {
  // The first part that differs decides. Against a build 0.10.0, 0.9.5 is behind since 9 < 10,
  // which a text comparison would get wrong.
  if (major != vexmora::config::versionMajor) return major < vexmora::config::versionMajor;
  if (minor != vexmora::config::versionMinor) return minor < vexmora::config::versionMinor;
  return patch < vexmora::config::versionPatch;
}

std::string Version::str() const {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  os << *this;
  return os.str();
}

std::ostream& operator<<(std::ostream& os, const Version& v) {
  return os << v.major << "." << v.minor << "." << v.patch;
}

VersionRoute::VersionRoute(std::string_view baseUrl, std::string_view prefix, long timeout,
                           long connectTimeout)
    : Route(baseUrl, prefix, timeout, connectTimeout), latestUrl_(url() + "/latest") {}

std::string VersionRoute::getLatest(std::string_view osname, std::string_view platform) {
  const std::string target =
      latestUrl_ + "?osname=" + std::string(osname) + "&platform=" + std::string(platform);
  const std::vector<std::string> headers{"accept: application/json"};
  // This request carries no credentials, so the library's full parse error may pass, unlike in
  // TokenRoute.
  nlohmann::json answer = nlohmann::json::parse(
      get_("VersionRoute::getLatest", "update check", target, headers), nullptr, true, false);
  // A missing key becomes null here, and get then raises a type error.
  return answer["version"].get<std::string>();
}

Version checkLatestVersion() {
  VersionRoute route(apiBaseUrl(), kRoutePrefix);
  return Version::parse(route.getLatest("linux", "x86_64"));
}
