#pragma once
// The telemetry monitor: reports a run to the web API at its start (host
// information) and at its end (run report), holding an access token that it
// renews shortly before it expires.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "web/ApiSettings.h"
#include "web/HostInfo.h"
#include "web/Route.h"
#include "web/RunReport.h"

class MonitorTrackingImpl {
 public:
  // Reads the credentials from the environment, opens the route (connection test)
  // at apiBaseUrl(), obtains a token and collects the host facts. Every error
  // passes through; a missing credential names its variable.
  explicit MonitorTrackingImpl(std::string_view appname);

  // Fetches the host information that the API reports and keeps it for the run
  // report; on error the kept information is unchanged.
  void trackHostInfo();
  // Sends the run report.
  void trackRuntimeData(const RunStatus& status);

 private:
  struct BuildInfo {
    std::string version;
    std::string gitrev;  // "<commit>[<branch>]"
  };
  struct TrackingData {
    std::string uname;
    std::string appname;
    std::string uuid;
    std::int64_t timestamp_utc = 0;
    HostInfo hostInfo;
  };

  void init_(std::string_view appname);
  void initBuildInfo_();
  void connect_();
  void collectRuntimeData_(std::string_view appname);
  // Makes sure a token is held, renewing one with less than `margin` seconds left.
  void getToken_(int margin);
  static bool needsRenewal_(std::string_view token, int margin);
  void createEntry_(const RunStatus& status);
  void sendToDB_(const CreateEntryData& entry);

  ApiCredentials credentials_;
  std::unique_ptr<BuildInfo> buildInfo_;
  std::unique_ptr<TrackingData> trackingData_;
  std::unique_ptr<TokenRoute> route_;
  std::string token_;  // the access token; in memory only
};

// Whole seconds from `nowNs` (nanoseconds since the epoch) to the expiry `exp`
// (seconds since the epoch), truncated toward zero; exact for every `exp`.
std::int64_t secondsUntilExpiry(std::int64_t exp, std::int64_t nowNs);
