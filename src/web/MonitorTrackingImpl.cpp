/*
 * Gathers the facts of one run and sends them to the web API under an access token. Construction
 * runs in a fixed order: the credentials come first, because both the token request and the
 * installation identifier use them, and the route must exist before a token can be requested.
 * Later calls check the token, then either store the host information or copy the stored facts
 * into a report entry.
 */
#include "web/MonitorTrackingImpl.h"

#include <chrono>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "BuildConfig.h"
#include "web/HostIdentity.h"
#include "web/JsonFields.h"
#include "web/Token.h"

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;

// Uses the system clock because its values are compared with expiry times counted from the epoch.
std::int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "exp" as whole seconds: integers as they are (beyond the 64-bit range held at
// its end), floating-point numbers truncated toward zero; other types raise the
// JSON library's type error.
std::int64_t expiry(const nlohmann::json& exp) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  web::detail::requireNumber(exp);
  if (exp.is_number_float()) {
    const double seconds = exp.get<double>();
    // The bound is 2^63, which a double holds exactly, whereas kMax would be rounded up to it.
    // With >= everything that reaches the cast fits.
    if (seconds >= 9223372036854775808.0) return kMax;
    if (seconds <= -9223372036854775808.0) return kMin;
    return static_cast<std::int64_t>(seconds);
  }
  if (exp.is_number_unsigned()) {
    const std::uint64_t seconds = exp.get<std::uint64_t>();
    // Compared as unsigned: a value above kMax cast first would turn negative and look long
    // expired.
    return seconds > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(seconds);
  }
  return exp.get<std::int64_t>();
}

}  // namespace

std::int64_t secondsUntilExpiry(std::int64_t exp, std::int64_t nowNs) {
  // (exp * 10^9 - nowNs) / 10^9, truncated toward zero, without forming exp * 10^9:
  // with nowNs = q * 10^9 + r (r of nowNs's sign) it is exp - q, one less when the
  // difference is positive and r > 0, one more when it is negative and r < 0.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::int64_t q = nowNs / kNanosPerSecond;
  const std::int64_t r = nowNs % kNanosPerSecond;
  // The overflow test adds q to the limit on the side where the sum cannot overflow, instead of
  // testing exp - q afterwards.
  if (q < 0 && exp > kMax + q) return kMax;
  if (q > 0 && exp < kMin + q) return kMin;
  const std::int64_t d = exp - q;
  // With exp = 100 and now at 40.5 s, q is 40 and d is 60, but 59.5 s remain, so the result is 59.
  // With exp = 40 and now at 100.5 s, d = -60 already is -60.5 truncated. A d of 0 needs no
  // correction, as less than a second is left over.
  if (d > 0 && r > 0) return d - 1;
  if (d < 0 && r < 0) return d + 1;
  return d;
}

MonitorTrackingImpl::MonitorTrackingImpl(std::string_view appname) { init_(appname); }

void MonitorTrackingImpl::init_(std::string_view appname) {
  credentials_ = apiCredentials("MonitorTrackingImpl::init_");
  initBuildInfo_();
  connect_();
  collectRuntimeData_(appname);
}

void MonitorTrackingImpl::initBuildInfo_() {
  auto info = std::make_unique<BuildInfo>();
  info->version = vexmora::config::version;
  info->gitrev = std::string(vexmora::config::buildCommit) + "[" + vexmora::config::buildBranch + "]";
  buildInfo_ = std::move(info);
}

void MonitorTrackingImpl::connect_() {
  route_ = std::make_unique<TokenRoute>(apiBaseUrl(), kRoutePrefix);
  // No token is held yet, so this goes straight to the second request in getToken_, whatever the
  // margin.
  getToken_(60);
}

void MonitorTrackingImpl::collectRuntimeData_(std::string_view appname) {
  // Read once during construction, so the report carries this time and not the time of sending.
  const std::int64_t now = nowNanoseconds();
  auto data = std::make_unique<TrackingData>();
  data->uname = systemDescription();
  data->appname = std::string(appname);
  // The secret is the key and the machine id the message: the identifier stays the same on a
  // machine for as long as the secret does.
  data->uuid = hmacSha256Hex(machineId(), credentials_.clientSecret);
  data->timestamp_utc = now / kNanosPerSecond;
  trackingData_ = std::move(data);
}

void MonitorTrackingImpl::getToken_(int margin) {
  if (!token_.empty() && needsRenewal_(token_, margin)) {
    // The new token goes into a local first, so a request that throws leaves the held token in
    // place.
    std::string fresh;
    route_->requestToken(vexmora::config::clientId, credentials_, fresh);
    token_ = std::move(fresh);
  }
  // Serves the first request, and a second attempt if a renewal came back empty.
  if (token_.empty()) {
    std::string fresh;
    route_->requestToken(vexmora::config::clientId, credentials_, fresh);
    token_ = std::move(fresh);
  }
}

bool MonitorTrackingImpl::needsRenewal_(std::string_view token, int margin) {
  const std::string payload = web::SSL::decodeJWT(token).second;
  // The flags keep exceptions on and refuse comments, so a malformed payload raises a parse error
  // here.
  const nlohmann::json claims = nlohmann::json::parse(payload, nullptr, true, false);
  // Must precede claims["exp"]: on a const object the library requires the key to exist.
  if (!claims.is_object() || !claims.contains("exp"))
    throw std::runtime_error("MonitorTrackingImpl::sendToDB_::Could not find 'exp' in payload");
  // With a margin of 5, a token with exactly 5 seconds left is kept and one with 4 is renewed; an
  // expired one gives zero or less and is renewed too.
  return secondsUntilExpiry(expiry(claims["exp"]), nowNanoseconds()) < margin;
}

void MonitorTrackingImpl::trackHostInfo() {
  getToken_(5);
  if (token_.empty()) throw std::runtime_error("MonitorTrackingImpl::trackHostInfo::No token available!");
  HostInfo info = route_->getHostInfo(token_);
  trackingData_->hostInfo = std::move(info);
}

void MonitorTrackingImpl::trackRuntimeData(const RunStatus& status) { createEntry_(status); }

void MonitorTrackingImpl::createEntry_(const RunStatus& status) {
  CreateEntryData entry;
  entry.runtime_data.version = buildInfo_->version;
  entry.runtime_data.gitrev = buildInfo_->gitrev;
  entry.runtime_data.uname = trackingData_->uname;
  entry.runtime_data.appname = trackingData_->appname;
  entry.runtime_data.timestamp_utc = trackingData_->timestamp_utc;
  entry.runtime_data.runtime_in_sec = status.runtime_in_sec;
  entry.runtime_data.exit_message = status.exit_message;
  entry.runtime_data.uuid = trackingData_->uuid;
  // Stays a default record with an empty address until trackHostInfo has succeeded.
  entry.host_info = trackingData_->hostInfo;
  sendToDB_(entry);
}

void MonitorTrackingImpl::sendToDB_(const CreateEntryData& entry) {
  // Checked again before sending, since the token may have run out during the run.
  getToken_(5);
  if (token_.empty()) throw std::runtime_error("MonitorTrackingImpl::sendToDB_::Token not available");
  route_->createEntry(token_, entry);
}
