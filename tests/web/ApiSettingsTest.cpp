// Settings of the web API client: base URL, credentials from the environment,
// and the refusal of URLs that would send credentials in clear.
#include <gtest/gtest.h>

#include <string>

#include "BuildConfig.h"
#include "support/ApiStandin.h"
#include "support/ErrorText.h"
#include "web/ApiSettings.h"

namespace {

using testsupport::errorOf;
using testsupport::ScopedEnv;

TEST(ApiSettings, BaseUrlIsTheBuildDefaultUnlessTheEnvironmentOverridesIt) {
  {
    ScopedEnv unset("VEXMORA_API_URL", std::nullopt);
    EXPECT_EQ(apiBaseUrl(), vexmora::config::apiBaseUrl);
    EXPECT_EQ(std::string(vexmora::config::apiBaseUrl).rfind("https://", 0), 0u);
  }
  {
    ScopedEnv empty("VEXMORA_API_URL", "");
    EXPECT_EQ(apiBaseUrl(), vexmora::config::apiBaseUrl);
  }
  ScopedEnv set("VEXMORA_API_URL", "http://127.0.0.1:8080//");
  EXPECT_EQ(apiBaseUrl(), "http://127.0.0.1:8080");
}

TEST(ApiSettings, EachMissingCredentialIsNamed) {
  ScopedEnv secret("VEXMORA_CLIENT_SECRET", "s");
  ScopedEnv user("VEXMORA_API_USER", "u");
  ScopedEnv password("VEXMORA_API_PASSWORD", "p");
  const ApiCredentials all = apiCredentials("Here");
  EXPECT_EQ(all.clientSecret, "s");
  EXPECT_EQ(all.user, "u");
  EXPECT_EQ(all.password, "p");
  for (const char* name : {"VEXMORA_CLIENT_SECRET", "VEXMORA_API_USER", "VEXMORA_API_PASSWORD"}) {
    const std::optional<std::string> values[] = {std::nullopt, ""};
    for (const std::optional<std::string>& value : values) {
      ScopedEnv missing(name, value);
      EXPECT_EQ(errorOf([] { apiCredentials("Here"); }),
                std::string("Here:Environment variable ") + name + " is not set");
    }
  }
}

TEST(ApiSettings, PlainHttpOnlyForLoopbackHosts) {
  const struct {
    const char* url;
    bool accepted;
    const char* shown = nullptr;  // the URL as the error names it, when not as given
  } cases[] = {
      {"https://api.example.invalid", true},
      {"HTTPS://api.example.invalid:8443/base", true},
      {"http://127.0.0.1:8000", true},
      {"http://127.255.3.4", true},
      {"http://localhost:9", true},
      {"http://LocalHost", true},
      {"http://[::1]:8000", true},
      {"http://user@127.0.0.1", true},
      {"http://api.example.invalid", false},
      {"http://128.0.0.1", false},
      {"http://10.0.0.1", false},
      {"http://[::2]", false},
      {"http://localhost.example.invalid", false},
      {"http://127.0.0.1.example.invalid", false},
      {"http://127.0.0.1@evil.example.invalid", false, "http://evil.example.invalid"},
      {"http://user:secret@api.example.invalid/v1", false, "http://api.example.invalid/v1"},
      {"ftp://127.0.0.1", false},
      {"file:///etc/passwd", false},
      {"127.0.0.1:8000", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const std::string error = errorOf([&] { checkTransport("Where", c.url); });
    if (c.accepted)
      EXPECT_EQ(error, "no error") << c.url;
    else
      EXPECT_EQ(error.rfind(std::string("Where:Refused URL '") + (c.shown ? c.shown : c.url) + "': ", 0), 0u)
          << c.url << ": " << error;
  }
}

}  // namespace
