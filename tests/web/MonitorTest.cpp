// The telemetry monitor against the local stand-in of the web API.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ApiStandin.h"
#include "support/ErrorText.h"
#include "web/MonitorTrackingImpl.h"

namespace {

using testsupport::ApiStandin;
using testsupport::errorOf;
using testsupport::StandinEnvironment;

using Lines = std::vector<std::string>;

class MonitorTest : public ::testing::Test {
 protected:
  ApiStandin api;
  StandinEnvironment env{api};
};

TEST_F(MonitorTest, ARunIsReportedInOrder) {
  MonitorTrackingImpl monitor("vexmora");
  monitor.trackHostInfo();
  monitor.trackRuntimeData(RunStatus{2.5, "Success"});
  EXPECT_EQ(api.requestLines(), (Lines{"HEAD /", "HEAD /vexmora/v1/", "POST /token", "GET /vexmora/v1/hostinfo",
                                       "POST /vexmora/v1/create_entry"}));
  const nlohmann::json entry = api.requests().back().at("body");
  EXPECT_EQ(entry.at("runtime_data").at("exit_message"), "Success");
  EXPECT_EQ(entry.at("runtime_data").at("runtime_in_sec"), 2.5);
  EXPECT_EQ(entry.at("runtime_data").at("appname"), "vexmora");
  EXPECT_EQ(entry.at("runtime_data").at("version"), "0.10.0");
  EXPECT_EQ(entry.at("runtime_data").at("gitrev"), "6fa1851[dev/staging]");
  EXPECT_EQ(entry.at("host_info").at("ip_address"), "127.0.0.1");
}

}  // namespace
