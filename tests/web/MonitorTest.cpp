// The telemetry monitor against the local stand-in of the web API: the order of
// its requests, token renewal, the run report and its failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/ApiStandin.h"
#include "support/ErrorText.h"
#include "web/HostIdentity.h"
#include "web/MonitorTrackingImpl.h"

namespace {

using testsupport::ApiStandin;
using testsupport::errorOf;
using testsupport::ScopedEnv;
using testsupport::StandinEnvironment;
using nlohmann::json;
using Lines = std::vector<std::string>;

const std::string kHead1 = "HEAD /";
const std::string kHead2 = "HEAD /vexmora/v1/";
const std::string kToken = "POST /token";
const std::string kHostInfo = "GET /vexmora/v1/hostinfo";
const std::string kEntry = "POST /vexmora/v1/create_entry";

class MonitorTest : public ::testing::Test {
 protected:
  // The token serial each recorded request carried (null for none).
  std::vector<json> tokensUsed() {
    std::vector<json> out;
    for (const json& r : api.requests()) out.push_back(r.value("token", json()));
    return out;
  }

  ApiStandin api;
  StandinEnvironment env{api};
};

TEST_F(MonitorTest, ARunIsReportedInOrder) {
  {
    MonitorTrackingImpl monitor("vexmora");
    EXPECT_EQ(api.requestLines(), (Lines{kHead1, kHead2, kToken}));
    monitor.trackHostInfo();
    monitor.trackRuntimeData(RunStatus{2.5, "Success"});
  }
  // Nothing is sent when the monitor goes.
  EXPECT_EQ(api.requestLines(), (Lines{kHead1, kHead2, kToken, kHostInfo, kEntry}));
  EXPECT_EQ(tokensUsed(), (std::vector<json>{nullptr, nullptr, 1, 1, 1}));

  const json data = api.requests().back().at("body").at("runtime_data");
  EXPECT_EQ(data.at("exit_message"), "Success");
  EXPECT_EQ(data.at("runtime_in_sec"), 2.5);
  EXPECT_EQ(data.at("appname"), "vexmora");
  EXPECT_EQ(data.at("version"), "0.10.0");
  EXPECT_EQ(data.at("gitrev"), "6fa1851[dev/staging]");
  // The machine identifier keyed with the client secret, not the other way round.
  EXPECT_EQ(data.at("uuid"), hmacSha256Hex(machineId(), api.credentials().clientSecret));
  EXPECT_EQ(data.at("uname"), systemDescription());
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  EXPECT_NEAR(data.at("timestamp_utc").get<std::int64_t>(), now, 60);
  EXPECT_EQ(api.requests().back().at("body").at("host_info").at("ip_address"), "127.0.0.1");
}

TEST_F(MonitorTest, EveryReportOfAProcessNamesTheSameRunAndHost) {
  MonitorTrackingImpl monitor("tool");
  monitor.trackRuntimeData(RunStatus{1.0, "first"});
  monitor.trackRuntimeData(RunStatus{2.0, "second"});
  const json seen = api.requests();
  const json a = seen[seen.size() - 2].at("body").at("runtime_data");
  const json b = seen.back().at("body").at("runtime_data");
  for (const char* key : {"timestamp_utc", "uname", "appname", "uuid", "version", "gitrev"})
    EXPECT_EQ(a[key], b[key]) << key;
  EXPECT_EQ(a["exit_message"], "first");
  EXPECT_EQ(b["exit_message"], "second");
}

TEST_F(MonitorTest, AFailedHostQueryLeavesTheReportWithEmptyHostInformation) {
  MonitorTrackingImpl monitor("vexmora");
  api.configure({{"answers", {{"hostinfo", {{"body", "<html>oops</html>"}}}}}});
  EXPECT_EQ(errorOf([&] { monitor.trackHostInfo(); }).rfind("[json.exception.parse_error.101]", 0), 0u);
  monitor.trackRuntimeData(RunStatus{0.5, "[json.exception.parse_error.101] ..."});
  EXPECT_EQ(api.requests().back().at("body").at("host_info"),
            json({{"ip_address", ""}, {"host_by_address", nullptr}, {"geo_info", nullptr}}));
}

TEST_F(MonitorTest, TokensAreRenewedWhenLessThanFiveSecondsAreLeft) {
  const struct {
    json behaviour;
    Lines lines;
    std::vector<json> tokens;
  } cases[] = {
      // 30 s left: enough for the 5 s margin of the requests (60 s is asked of no fresh token).
      {{{"token_lifetime", 30}},
       {kHead1, kHead2, kToken, kHostInfo, kEntry},
       {nullptr, nullptr, 1, 1, 1}},
      // 2 s left: renewed before each request.
      {{{"token_lifetime", 2}},
       {kHead1, kHead2, kToken, kToken, kHostInfo, kToken, kEntry},
       {nullptr, nullptr, 1, 2, 2, 3, 3}},
      // Already expired: a whole number of seconds in the past, as a float.
      {{{"token_claims", {{"set", {{"exp", 12.9}}}}}},
       {kHead1, kHead2, kToken, kToken, kHostInfo, kToken, kEntry},
       {nullptr, nullptr, 1, 2, 2, 3, 3}},
      // Far future: exp * 10^9 lies beyond 64 bits, the arithmetic must not wrap.
      {{{"token_claims", {{"set", {{"exp", 10000000000000000LL}}}}}},
       {kHead1, kHead2, kToken, kHostInfo, kEntry},
       {nullptr, nullptr, 1, 1, 1}},
      {{{"token_claims", {{"set", {{"exp", std::numeric_limits<std::uint64_t>::max()}}}}}},
       {kHead1, kHead2, kToken, kHostInfo, kEntry},
       {nullptr, nullptr, 1, 1, 1}},
      {{{"token_claims", {{"set", {{"exp", 1e300}}}}}},
       {kHead1, kHead2, kToken, kHostInfo, kEntry},
       {nullptr, nullptr, 1, 1, 1}},
      {{{"token_claims", {{"set", {{"exp", std::numeric_limits<std::int64_t>::min()}}}}}},
       {kHead1, kHead2, kToken, kToken, kHostInfo, kToken, kEntry},
       {nullptr, nullptr, 1, 2, 2, 3, 3}},
      // A payload longer than 1024 bytes is read whole.
      {{{"token_claims", {{"set", {{"pad", std::string(3000, 'x')}}}}}},
       {kHead1, kHead2, kToken, kHostInfo, kEntry},
       {nullptr, nullptr, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    api.configure(c.behaviour);
    api.clearRequests();
    MonitorTrackingImpl monitor("vexmora");
    // Tokens the stand-in takes as expired are refused there; the order is what counts.
    errorOf([&] { monitor.trackHostInfo(); });
    errorOf([&] { monitor.trackRuntimeData(RunStatus{1.0, "Success"}); });
    EXPECT_EQ(api.requestLines(), c.lines) << c.behaviour;
    // Token serials counted from this monitor's first token.
    std::vector<json> tokens = tokensUsed();
    const int first = tokens.at(2).get<int>();
    for (json& t : tokens)
      if (t.is_number()) t = t.get<int>() - first + 1;
    EXPECT_EQ(tokens, c.tokens) << c.behaviour;
  }
}

TEST_F(MonitorTest, TheHeldTokenServesWhileFiveWholeSecondsAreLeft) {
  using Clock = std::chrono::system_clock;
  const struct {
    int ahead;  // whole seconds from the clock's last full second to "exp"
    Lines lines;
  } cases[] = {
      {6, {kHead1, kHead2, kToken, kHostInfo}},          // 5.9 s left count as 5: kept
      {5, {kHead1, kHead2, kToken, kToken, kHostInfo}},  // 4.9 s left: renewed
  };
  for (const auto& c : cases) {
    // Start just past a full second, so that the request comes well before the next one.
    std::int64_t ms = 0;
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    } while (ms % 1000 < 20 || ms % 1000 > 100);
    api.configure({{"token_claims", {{"set", {{"exp", ms / 1000 + c.ahead}}}}}});
    api.clearRequests();
    MonitorTrackingImpl monitor("vexmora");
    monitor.trackHostInfo();
    EXPECT_EQ(api.requestLines(), c.lines) << c.ahead;
  }
}

TEST_F(MonitorTest, AnEmptyTokenIsNoToken) {
  api.configure({{"answers", {{"token", {{"set", {{"access_token", ""}}}}}}}});
  MonitorTrackingImpl monitor("vexmora");
  EXPECT_EQ(errorOf([&] { monitor.trackHostInfo(); }),
            "MonitorTrackingImpl::trackHostInfo::No token available!");
  EXPECT_EQ(errorOf([&] { monitor.trackRuntimeData(RunStatus{1.0, "Success"}); }),
            "MonitorTrackingImpl::sendToDB_::Token not available");
  EXPECT_EQ(api.requestLines(), (Lines{kHead1, kHead2, kToken, kToken, kToken}));
}

TEST_F(MonitorTest, ATokenWithoutAUsableExpiryStopsTheRequestsThatNeedIt) {
  const struct {
    json claims;
    std::string error;
  } cases[] = {
      {{{"drop", {"exp"}}}, "MonitorTrackingImpl::sendToDB_::Could not find 'exp' in payload"},
      {{{"set", {{"exp", "tomorrow"}}}},
       "[json.exception.type_error.302] type must be number, but is string"},
      {{{"set", {{"exp", true}}}}, "[json.exception.type_error.302] type must be number, but is boolean"},
      {{{"set", {{"exp", nullptr}}}}, "[json.exception.type_error.302] type must be number, but is null"},
  };
  for (const auto& c : cases) {
    api.configure({{"token_claims", c.claims}});
    api.clearRequests();
    MonitorTrackingImpl monitor("vexmora");  // a fresh token is not examined
    EXPECT_EQ(errorOf([&] { monitor.trackHostInfo(); }), c.error);
    EXPECT_EQ(errorOf([&] { monitor.trackRuntimeData(RunStatus{1.0, "Success"}); }), c.error);
    EXPECT_EQ(api.requestLines(), (Lines{kHead1, kHead2, kToken})) << c.claims;
  }
}

TEST_F(MonitorTest, AnAlteredEchoFailsTheReport) {
  MonitorTrackingImpl monitor("vexmora");
  api.configure({{"answers", {{"create_entry", {{"nudge", {"runtime_data.runtime_in_sec"}}}}}}});
  EXPECT_EQ(errorOf([&] { monitor.trackRuntimeData(RunStatus{0.1, "Success"}); }), "sendToSB failed");
}

TEST_F(MonitorTest, CreationFailsWithoutCredentialsOrApi) {
  for (const char* name : {"VEXMORA_CLIENT_SECRET", "VEXMORA_API_USER", "VEXMORA_API_PASSWORD"}) {
    ScopedEnv missing(name, std::nullopt);
    EXPECT_EQ(errorOf([] { MonitorTrackingImpl("vexmora"); }),
              std::string("MonitorTrackingImpl::init_:Environment variable ") + name + " is not set");
  }
  EXPECT_EQ(api.requests(), json::array());

  {
    ScopedEnv wrong("VEXMORA_CLIENT_SECRET", "not the secret");
    EXPECT_EQ(errorOf([] { MonitorTrackingImpl("vexmora"); }),
              "TokenRoute::requestToken:token request refused: HTTP 401 (client error) from '" + api.url() +
                  "/token'");
  }
  {
    ScopedEnv clear("VEXMORA_API_URL", "http://api.example.invalid");
    EXPECT_EQ(errorOf([] { MonitorTrackingImpl("vexmora"); }).rfind("Route::Route:Refused URL", 0), 0u);
  }
  api.configure({{"head", {{"/vexmora/v1/", 503}}}});
  EXPECT_EQ(errorOf([] { MonitorTrackingImpl("vexmora"); }),
            "Route::testConnection_ failed for '" + api.url() + "/vexmora/v1'. response = 503");
  const std::string url = api.url();
  api.stop();
  EXPECT_EQ(errorOf([] { MonitorTrackingImpl("vexmora"); }),
            "Requests::head::Error code(=7): Couldn't connect to server. Cannot reach the web API at '" +
                url + "/' (VEXMORA_API_URL sets its address)");
}

// The renewal arithmetic: whole seconds to the expiry, truncated toward zero.
TEST(SecondsUntilExpiry, TruncatesTowardZero) {
  constexpr std::int64_t G = 1000000000;
  const struct {
    std::int64_t exp, nowNs, seconds;
  } cases[] = {
      {100, 95 * G, 5},
      {100, 94 * G + 100000000, 5},  // 5.9 s left counts as 5
      {100, 95 * G + 1, 4},
      {100, 100 * G, 0},
      {100, 100 * G + 500000000, 0},  // -0.5 s
      {100, 101 * G + 500000000, -1},
      {0, -G / 2, 0},
      {0, -3 * G / 2, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(secondsUntilExpiry(c.exp, c.nowNs), c.seconds) << c.exp << " " << c.nowNs;
  // Against the plain formula wherever that does not overflow.
  for (std::int64_t exp = -5; exp <= 5; ++exp)
    for (std::int64_t now = -7 * G / 2; now <= 7 * G / 2; now += G / 4)
      EXPECT_EQ(secondsUntilExpiry(exp, now), (exp * G - now) / G) << exp << " " << now;
}

TEST(SecondsUntilExpiry, HoldsForEveryExpiry) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::int64_t now = 1700000000LL * 1000000000 + 250000000;
  EXPECT_EQ(secondsUntilExpiry(kMax, now), kMax - 1700000000 - 1);
  EXPECT_EQ(secondsUntilExpiry(10000000000000000LL, now), 10000000000000000LL - 1700000001);
  EXPECT_EQ(secondsUntilExpiry(kMin, now), kMin);
  EXPECT_EQ(secondsUntilExpiry(kMin + 1700000000, now), kMin);
  EXPECT_EQ(secondsUntilExpiry(kMax, -now), kMax);
  EXPECT_GT(secondsUntilExpiry(kMax, kMin), 0);
  EXPECT_LT(secondsUntilExpiry(kMin, kMax), 0);
}

}  // namespace
