#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "core/SystemInfo.h"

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

// The C library's login name of this process; none without a login session.
std::optional<std::string> loginName() {
  std::array<char, 256> name{};
  if (::getlogin_r(name.data(), 255) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name.data());
}

// These tests call the C library's getlogin_r. In a batch job or a container
// it finds no login session and the fallbacks decide; where it does find one,
// its name comes first whatever the environment says.
TEST(SystemInfo, UserFallsBackToLognameUserAndTheAccountName) {
  const passwd* account = ::getpwuid(::geteuid());
  ASSERT_NE(account, nullptr) << "the effective user id has no account name";
  const std::string accountName = account->pw_name;
  const std::optional<std::string> login = loginName();
  struct Case {
    std::optional<std::string> logname, user;
    std::string expected;
  };
  const std::string long254(254, 'u'), long255(255, 'u');
  const Case cases[] = {
      {"alice", "bob", "alice"},
      {std::nullopt, "bob", "bob"},
      {"", "bob", "bob"},  // an empty name could not be stored as an annotation
      {long255, "bob", "bob"},
      {long254, std::nullopt, long254},
      {std::nullopt, std::nullopt, accountName},
      {"", long255, accountName},
  };
  for (const Case& c : cases) {
    EnvVar logname("LOGNAME", c.logname);
    EnvVar user("USER", c.user);
    EXPECT_EQ(qdcore::utility::user(), login.value_or(c.expected))
        << c.logname.value_or("(unset)").size() << " " << c.user.value_or("(unset)").size();
  }
}

// A process without login session, names in the environment or account name
// (a child that takes an unused user id) is "UNKNOWN_USER".
TEST(SystemInfo, UserWithoutAnyNameIsUnknown) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take a user id without account";
  uid_t unused = 54321;
  while (::getpwuid(unused) != nullptr) ++unused;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    ::unsetenv("LOGNAME");
    ::unsetenv("USER");
    std::string answer = "setuid failed";
    if (::setresuid(unused, unused, unused) == 0)
      answer = loginName().value_or("(no login)") + "\n" + qdcore::utility::user();
    const ssize_t written = ::write(fds[1], answer.data(), answer.size());
    ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string answer;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << answer;
  const std::size_t split = answer.find('\n');
  ASSERT_NE(split, std::string::npos) << answer;
  const std::string login = answer.substr(0, split);
  EXPECT_EQ(answer.substr(split + 1), login == "(no login)" ? "UNKNOWN_USER" : login);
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
