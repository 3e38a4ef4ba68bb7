// The process's telemetry holder and the run report, against the web API stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "apps/Monitor.h"
#include "support/ApiStandin.h"
#include "support/ErrorText.h"

namespace {

using testsupport::errorOf;
using Lines = std::vector<std::string>;

const std::string kNotInitialized = "Monitor::instance(): Not initialized. Call init() first";

}  // namespace

// Runs in a fresh process, where nothing has installed a monitor yet.
TEST(MonitorDeathTest, InstanceBeforeInitFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string text = errorOf([] { Monitor::instance(); });
        std::cerr << text << std::endl;
        std::exit(text == kNotInitialized ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "Not initialized");
}

TEST(Monitor, HolderKeepsTheLastMonitorThatWasCreated) {
  testsupport::ApiStandin api;
  testsupport::StandinEnvironment env(api);

  Monitor::init("vexmora");
  MonitorTrackingImpl* first = &Monitor::instance();
  EXPECT_EQ(api.requestLines(), (Lines{"HEAD /", "HEAD /vexmora/v1/", "POST /token"}));

  // A second init replaces the monitor.
  Monitor::init("vexmora");
  MonitorTrackingImpl* second = &Monitor::instance();
  EXPECT_NE(second, first);
  EXPECT_EQ(api.requestLines().size(), 6u);

  // The once-only creation creates at most one, and only while none was made
  // through it.
  Monitor::initOnce("vexmora");
  MonitorTrackingImpl* third = &Monitor::instance();
  EXPECT_NE(third, second);
  Monitor::initOnce("vexmora");
  EXPECT_EQ(&Monitor::instance(), third);
  EXPECT_EQ(api.requestLines().size(), 9u);

  // A failed creation leaves the holder as it was.
  const std::string url = api.url();
  api.stop();
  EXPECT_EQ(errorOf([] { Monitor::init("vexmora"); }),
            "Requests::head::Error code(=7): Couldn't connect to server. Cannot reach the web API at '" +
                url + "/' (VEXMORA_API_URL sets its address)");
  EXPECT_EQ(&Monitor::instance(), third);
}

TEST(Monitor, RunStatusCarriesElapsedSecondsAndText) {
  testsupport::ApiStandin api;
  testsupport::StandinEnvironment env(api);
  MonitorTrackingImpl monitor("vexmora");
  Timer timer;
  timer.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  reportRunStatus(timer, monitor, "Success");
  const auto entry = api.requests().back();
  EXPECT_EQ(entry.at("path"), "/vexmora/v1/create_entry");
  const auto data = entry.at("body").at("runtime_data");
  EXPECT_EQ(data.at("exit_message"), "Success");
  EXPECT_GE(data.at("runtime_in_sec").get<double>(), 0.05);
  EXPECT_LT(data.at("runtime_in_sec").get<double>(), 10.0);

  // The report's errors pass through.
  api.configure({{"answers", {{"create_entry", {{"nudge", {"runtime_data.runtime_in_sec"}}}}}}});
  EXPECT_EQ(errorOf([&] { reportRunStatus(timer, monitor, "UNKNOWN ERROR"); }), "sendToSB failed");
  EXPECT_EQ(api.requests().back().at("body").at("runtime_data").at("exit_message"), "UNKNOWN ERROR");
}
