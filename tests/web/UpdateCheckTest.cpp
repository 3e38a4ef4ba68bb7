// The update check: version texts, their comparison with the build's version, and
// the "latest" operation of the web API against the local stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/ApiStandin.h"
#include "support/ErrorText.h"
#include "web/UpdateCheck.h"

namespace {

using testsupport::ApiStandin;
using testsupport::errorOf;
using testsupport::StandinEnvironment;
using nlohmann::json;

enum class Verdict { Behind, Current, Newer };

// What the entry point makes of a version: behind first, then current, else newer.
Verdict verdictOf(const Version& v) {
  if (v.isBehindBuild()) return Verdict::Behind;
  if (v.isCurrent()) return Verdict::Current;
  return Verdict::Newer;
}

TEST(Version, ParsesAsATextStreamReads) {
  // Parsing reads a number, one separator character, a number, a separator and a number, skipping
  // blanks, and the first failure leaves the rest at zero. "1.x.3" stops at the x and gives 1.0.0,
  // while in "1-2-3" the dashes are taken as separators, not signs. A number too large for int is
  // clamped to the limit and also counts as a failure, so "99999999999.1.1" loses both its ones.
  // Text after the third number is not read.
  const struct {
    const char* text;
    std::string parsed;
    Verdict verdict;
  } cases[] = {
      {"0.10.0", "0.10.0", Verdict::Current},
      {"0.9.7", "0.9.7", Verdict::Behind},
      {"0.10.-1", "0.10.-1", Verdict::Behind},
      {"0.10.1", "0.10.1", Verdict::Newer},
      {"0.11.0", "0.11.0", Verdict::Newer},
      {"1.0.0", "1.0.0", Verdict::Newer},
      {"-1.20.0", "-1.20.0", Verdict::Behind},
      {"1.2", "1.2.0", Verdict::Newer},
      {"10", "10.0.0", Verdict::Newer},
      {"1-2-3", "1.2.3", Verdict::Newer},
      {" 0 .10 . 0", "0.10.0", Verdict::Current},
      {"0.10.0-rc1", "0.10.0", Verdict::Current},
      {"v1.2.3", "0.0.0", Verdict::Behind},
      {"", "0.0.0", Verdict::Behind},
      {"1.x.3", "1.0.0", Verdict::Newer},
      {"99999999999.1.1", "2147483647.0.0", Verdict::Newer},
      {"0.-99999999999.1", "0.-2147483648.0", Verdict::Behind},
  };
  for (const auto& c : cases) {
    const Version v = Version::parse(c.text);
    EXPECT_EQ(v.str(), c.parsed) << c.text;
    EXPECT_EQ(verdictOf(v), c.verdict) << c.text;
  }
  std::ostringstream os;
  os << Version{1, 2, 3};
  EXPECT_EQ(os.str(), "1.2.3");
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  ApiStandin api;
  StandinEnvironment env{api};
};

TEST_F(UpdateCheckTest, TheLatestVersionComesFromTheApi) {
  const struct {
    const char* latest;
    Verdict verdict;
  } cases[] = {{"0.9.7", Verdict::Behind}, {"0.10.0", Verdict::Current}, {"0.11.2", Verdict::Newer}};
  for (const auto& c : cases) {
    api.configure({{"latest", c.latest}});
    // Drops the requests of the previous pass, so that the exact list below holds for every row.
    api.clearRequests();
    const Version v = checkLatestVersion();
    EXPECT_EQ(v.str(), c.latest);
    EXPECT_EQ(verdictOf(v), c.verdict) << c.latest;
    EXPECT_EQ(api.requestLines(),
              (std::vector<std::string>{"HEAD /", "HEAD /vexmora/v1/",
                                        "GET /vexmora/v1/latest?osname=linux&platform=x86_64"}));
    // The last request is the GET. It is copied, which keeps the headers reference below valid
    // whatever requests() returns.
    const json query = api.requests().back();
    const json& headers = query["headers"];
    // Headers are logged as name and value pairs; the search accepts the pair at any position.
    EXPECT_NE(std::find(headers.begin(), headers.end(), json({"accept", "application/json"})), headers.end());
  }
}

TEST_F(UpdateCheckTest, WrongAnswersRaiseTheJsonLibraryErrors) {
  const std::string refused = "VersionRoute::getLatest:update check refused: HTTP ";
  const std::string from = " from '" + api.url() + "/vexmora/v1/latest?osname=linux&platform=x86_64'";
  // A missing "version" and a null answer both yield null when indexed, so both end in type error
  // 302. An array or a plain string cannot be indexed by key and fails with 305, and text that is
  // not JSON fails in the parser with 101. The status is judged before the body: "Bad Gateway"
  // with 502 is reported as refused, not as a parse error. A failing HEAD on the root ends the
  // check before the GET.
  const struct {
    json behaviour;
    std::string error;
  } cases[] = {
      {{{"latest", 1}}, "[json.exception.type_error.302] type must be string, but is number"},
      {{{"latest", nullptr}}, "[json.exception.type_error.302] type must be string, but is null"},
      {{{"answers", {{"latest", {{"drop", {"version"}}}}}}},
       "[json.exception.type_error.302] type must be string, but is null"},
      {{{"answers", {{"latest", {{"body", "null"}}}}}},
       "[json.exception.type_error.302] type must be string, but is null"},
      {{{"answers", {{"latest", {{"body", "[]"}}}}}},
       "[json.exception.type_error.305] cannot use operator[] with a string argument with array"},
      {{{"answers", {{"latest", {{"body", "\"0.10.0\""}}}}}},
       "[json.exception.type_error.305] cannot use operator[] with a string argument with string"},
      {{{"answers", {{"latest", {{"body", "Bad Gateway"}}}}}}, "[json.exception.parse_error.101]"},
      // Any status but 2xx, whatever the answer holds.
      {{{"answers", {{"latest", {{"status", 502}, {"body", "Bad Gateway"}}}}}},
       refused + "502 (server error)" + from},
      {{{"answers", {{"latest", {{"status", 500}}}}}}, refused + "500 (server error)" + from},
      {{{"answers", {{"latest", {{"status", 308}}}}}}, refused + "308 (redirect, not followed)" + from},
      {{{"head", {{"/", 500}}}}, "Route::testConnection_ failed for '" + api.url() + "'. response = 500"},
  };
  for (const auto& c : cases) {
    api.configure(c.behaviour);
    const std::string error = errorOf([] { checkLatestVersion(); });
    // Only the beginning is compared, since the expected parse error gives just the library's
    // identifier and not the details after it. If the error is shorter, substr returns all of it
    // and the comparison fails.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.behaviour;
  }
}

TEST_F(UpdateCheckTest, AStalledOrMissingServerEndsTheCheck) {
  api.configure({{"answers", {{"latest", {{"stall", 3}}}}}});
  // The route is built directly so that the test can pass its own last two arguments; the stalled
  // answer then ends in libcurl's timeout, code 28, instead of a version.
  VersionRoute route(api.url(), "vexmora/v1", 1, 1);
  EXPECT_EQ(route.latestUrl(), api.url() + "/vexmora/v1/latest");
  EXPECT_EQ(errorOf([&] { route.getLatest("linux", "x86_64"); }),
            "Requests::get::Error code(=28): Timeout was reached. Cannot reach the web API at '" +
                route.latestUrl() + "?osname=linux&platform=x86_64' (VEXMORA_API_URL sets its address)");
  // The address is taken while the server still runs, as the expected text needs it after the
  // stop.
  const std::string url = api.url();
  api.stop();
  // With nothing listening, the first request of the check, the HEAD on the root, already fails
  // with libcurl's code 7, so the message names the root and not the "latest" address.
  EXPECT_EQ(errorOf([] { checkLatestVersion(); }),
            "Requests::head::Error code(=7): Couldn't connect to server. Cannot reach the web API at '" +
                url + "/' (VEXMORA_API_URL sets its address)");
}

}  // namespace
