// The update check: version texts, their comparison with the build's version, and
// the "latest" operation of the web API against the local stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ApiStandin.h"
#include "support/ErrorText.h"
#include "web/UpdateCheck.h"

namespace {

using testsupport::ApiStandin;
using testsupport::errorOf;
using testsupport::StandinEnvironment;

TEST(UpdateCheck, TheLatestVersionComesFromTheApi) {
  ApiStandin api;
  StandinEnvironment env{api};
  api.configure({{"latest", "0.11.2"}});
  const Version v = checkLatestVersion();
  EXPECT_EQ(v.str(), "0.11.2");
  EXPECT_EQ(api.requestLines(), (std::vector<std::string>{"HEAD /", "HEAD /vexmora/v1/",
                                                          "GET /vexmora/v1/latest?osname=linux&platform=x86_64"}));
}

}  // namespace
