#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>

#include "io/core/SystemInfo.h"

// The login name comes from LOGNAME in these tests: this getlogin_r takes the
// place of the C library's for the whole test program and behaves like the
// ones that read the environment (the name, ENXIO without one, ERANGE when
// it does not fit).
namespace {
int loginCalls = 0;
std::size_t lastLoginLength = 0;
}  // namespace

extern "C" int getlogin_r(char* name, std::size_t length) {
  ++loginCalls;
  lastLoginLength = length;
  const char* value = std::getenv("LOGNAME");
  if (value == nullptr) return ENXIO;
  if (std::strlen(value) >= length) return ERANGE;
  std::strcpy(name, value);
  return 0;
}

namespace {

// Sets or unsets an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
    ::tzset();
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SystemInfo, HostnameIsTheNodeName) {
  utsname u{};
  ASSERT_EQ(::uname(&u), 0);
  EXPECT_EQ(qdcore::utility::hostname(), u.nodename);
}

TEST(SystemInfo, UserFromTheLoginNameOrUnknown) {
  struct Case {
    std::optional<std::string> logname;
    std::string user;
  };
  const Case cases[] = {
      {std::nullopt, "UNKNOWN_USER"},
      {"alice", "alice"},
      {std::string(254, 'u'), std::string(254, 'u')},
      {std::string(255, 'u'), "UNKNOWN_USER"},
      {"", "UNKNOWN_USER"},  // an empty name could not be stored as an annotation
  };
  for (const Case& c : cases) {
    EnvVar env("LOGNAME", c.logname);
    const int calls = loginCalls;
    EXPECT_EQ(qdcore::utility::user(), c.user) << c.logname.value_or("(unset)").size();
    ASSERT_EQ(loginCalls, calls + 1) << "getlogin_r of the test was not used";
    EXPECT_EQ(lastLoginLength, 255u);
  }
}

TEST(SystemInfo, DateTimeInTheClassicFormatAndTheLocalZone) {
  static const std::regex format(
      R"(^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
      R"(( [1-9]|[12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9] [0-9]{4}$)");
  const auto hourIn = [](const char* tz) {
    EnvVar env("TZ", std::string(tz));
    const std::string text = qdcore::utility::dateTime();
    EXPECT_TRUE(std::regex_match(text, format)) << text;
    return std::stoi(text.substr(11, 2));
  };
  // Five hours east of UTC the hour reads five later (modulo 24).
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int utc = hourIn("UTC0");
    const int east = hourIn("XST-5");  // UTC+5
    const int utcAgain = hourIn("UTC0");
    if (utc != utcAgain) continue;  // an hour boundary passed in between
    EXPECT_EQ((east - utc + 24) % 24, 5);
    return;
  }
  FAIL() << "the hour changed twice while testing";
}

}  // namespace
