// The HTTP layer against the local stand-in of the web API.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Descriptor.h"
#include "support/ApiStandin.h"
#include "support/ErrorText.h"
#include "web/Requests.h"

namespace {

using testsupport::ApiStandin;
using testsupport::errorOf;

// The header names and values a recorded request carried, as "name: value".
std::vector<std::string> headerLines(const nlohmann::json& request) {
  std::vector<std::string> lines;
  for (const auto& h : request.at("headers"))
    lines.push_back(h[0].get<std::string>() + ": " + h[1].get<std::string>());
  return lines;
}

bool hasHeaderNamed(const nlohmann::json& request, const std::string& name) {
  for (const auto& h : request.at("headers"))
    if (h[0].get<std::string>() == name) return true;
  return false;
}

class RequestsTest : public ::testing::Test {
 protected:
  ApiStandin api;
};

TEST_F(RequestsTest, HeadReturnsTheStatusCodeAsText) {
  Requests client;
  EXPECT_EQ(client.head(api.url() + "/"), "200");
  EXPECT_EQ(client.head(api.url() + "/nowhere"), "404");
  api.configure({{"head", {{"/", 301}}}});
  EXPECT_EQ(client.head(api.url() + "/"), "301");
  EXPECT_EQ(api.requestLines(), (std::vector<std::string>{"HEAD /", "HEAD /nowhere", "HEAD /"}));
}

TEST_F(RequestsTest, GetAndPostReturnTheBodyWhateverTheStatus) {
  Requests client;
  EXPECT_EQ(client.get(api.url() + "/nowhere"), R"({"detail":"Not Found"})");
  api.configure({{"answers", {{"token", {{"status", 500}, {"body", "<html>down</html>"}}}}}});
  EXPECT_EQ(client.post(api.url() + "/token", "a=b"), "<html>down</html>");
}

TEST_F(RequestsTest, HeaderLinesAreSentInOrderAndOnlyForTheirRequest) {
  Requests client;
  const std::vector<std::string> lines{"accept: application/json", "X-First: 1", "X-Second: 2"};
  const std::vector<std::string> none;
  client.get(api.url() + "/a", &lines);
  client.get(api.url() + "/b");
  client.get(api.url() + "/c", &none);
  const nlohmann::json seen = api.requests();
  ASSERT_EQ(seen.size(), 3u);
  const std::vector<std::string> first = headerLines(seen[0]);
  const auto at = [&](const std::string& line) {
    return std::find(first.begin(), first.end(), line) - first.begin();
  };
  EXPECT_LT(at("accept: application/json"), at("X-First: 1"));
  EXPECT_LT(at("X-First: 1"), at("X-Second: 2"));
  EXPECT_LT(at("X-Second: 2"), static_cast<long>(first.size()));
  // The given accept replaces the default.
  EXPECT_EQ(std::count(first.begin(), first.end(), "Accept: */*"), 0);
  for (int i : {1, 2}) {
    EXPECT_FALSE(hasHeaderNamed(seen[i], "X-First")) << i;
    EXPECT_FALSE(hasHeaderNamed(seen[i], "accept")) << i;
    EXPECT_TRUE(hasHeaderNamed(seen[i], "Accept")) << i;
  }
}

TEST_F(RequestsTest, NoUserAgentIsSentAndPostsAreForms) {
  Requests client;
  client.post(api.url() + "/token", "grant_type=password");
  const nlohmann::json seen = api.requests();
  EXPECT_FALSE(hasHeaderNamed(seen[0], "User-Agent"));
  const std::vector<std::string> lines = headerLines(seen[0]);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Content-Type: application/x-www-form-urlencoded"),
            lines.end());
  EXPECT_EQ(seen[0]["form_keys"], nlohmann::json({"grant_type"}));
}

TEST_F(RequestsTest, AMethodDoesNotLeakIntoTheNextRequest) {
  Requests client;
  client.post(api.url() + "/token", "grant_type=password");
  client.get(api.url() + "/vexmora/v1/latest");
  client.head(api.url() + "/");
  client.put(api.url() + "/upload", "abc");
  client.get(api.url() + "/vexmora/v1/latest");
  const nlohmann::json seen = api.requests();
  EXPECT_EQ(api.requestLines(),
            (std::vector<std::string>{"POST /token", "GET /vexmora/v1/latest", "HEAD /", "PUT /upload",
                                      "GET /vexmora/v1/latest"}));
  for (int i : {1, 4}) {
    EXPECT_FALSE(hasHeaderNamed(seen[i], "Content-Length")) << i;
    EXPECT_FALSE(hasHeaderNamed(seen[i], "Content-Type")) << i;
  }
}

TEST_F(RequestsTest, PutUploadsTheWholeBody) {
  Requests client;
  const std::string big(200000, 'x');
  EXPECT_NE(client.put(api.url() + "/upload", "abc").find("\"body_length\": 3"), std::string::npos);
  EXPECT_NE(client.put(api.url() + "/upload", "").find("\"body_length\": 0"), std::string::npos);
  EXPECT_NE(client.put(api.url() + "/upload", big).find("\"body_length\": 200000"), std::string::npos);
}

TEST_F(RequestsTest, TransportFailuresRaiseTheLibraryCodeAndTheHandleRecovers) {
  Requests client(1, 1);
  api.configure({{"answers", {{"latest", {{"stall", 4}}}}}});
  const std::vector<std::string> lines{"X-Stalled: 1"};
  EXPECT_EQ(errorOf([&] { client.get(api.url() + "/vexmora/v1/latest", &lines); }),
            "Requests::get::Error code(=28): Timeout was reached");
  EXPECT_EQ(client.head(api.url() + "/"), "200");
  const nlohmann::json seen = api.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(hasHeaderNamed(seen[1], "X-Stalled"));

  const std::string url = api.url();
  api.stop();
  EXPECT_EQ(errorOf([&] { client.head(url + "/"); }),
            "Requests::head::Error code(=7): Couldn't connect to server");
  EXPECT_EQ(errorOf([&] { client.post(url + "/token", "x"); }),
            "Requests::post::Error code(=7): Couldn't connect to server");
  EXPECT_EQ(client.status(), 0);
  EXPECT_THROW(client.get(url + "/"), TransferError);
}

namespace {

volatile std::sig_atomic_t caught[NSIG] = {};

extern "C" void countCaught(int signal) { caught[signal] = caught[signal] + 1; }

}  // namespace

// The library leaves the handling of SIGPIPE and SIGALRM to the program: a
// signal that comes while a request waits for its answer reaches the
// program's handler, and the request still gets its answer.
TEST_F(RequestsTest, SignalsDuringARequestReachTheProgramsHandlers) {
  const int signals[] = {SIGPIPE, SIGALRM};
  struct sigaction own {};
  own.sa_handler = countCaught;
  sigemptyset(&own.sa_mask);
  own.sa_flags = SA_RESTART;
  struct sigaction before[2] = {};
  for (int i = 0; i < 2; ++i) {
    caught[signals[i]] = 0;
    ASSERT_EQ(sigaction(signals[i], &own, &before[i]), 0);
  }
  api.configure({{"answers", {{"latest", {{"stall", 1}}}}}});
  Requests client;
  const pthread_t requester = pthread_self();
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const int signal : signals) pthread_kill(requester, signal);
  });
  const std::string answer = client.get(api.url() + "/vexmora/v1/latest");
  sender.join();
  for (int i = 0; i < 2; ++i) sigaction(signals[i], &before[i], nullptr);
  EXPECT_NE(answer.find("\"version\""), std::string::npos) << answer;
  for (const int signal : signals) EXPECT_EQ(caught[signal], 1) << strsignal(signal);
}

// With every descriptor taken no socket can be opened: the error names the
// system's reason, where the library says only that it could not connect.
TEST_F(RequestsTest, ARequestWithoutAFreeDescriptorNamesTheReason) {
  Requests client;
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  low.rlim_cur = static_cast<rlim_t>(highest + 16);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<qdcore::Descriptor> taken;
  for (;;) {
    qdcore::Descriptor d(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!d.valid()) break;
    taken.push_back(std::move(d));
  }
  const std::string error = errorOf([&] { client.head(api.url() + "/"); });
  taken.clear();
  setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(error, "Requests::head::Error code(=7): Couldn't connect to server: Too many open files");
  EXPECT_EQ(client.head(api.url() + "/"), "200");
}

TEST_F(RequestsTest, StatusIsThatOfTheLastAnswer) {
  Requests client;
  client.get(api.url() + "/nowhere");
  EXPECT_EQ(client.status(), 404);
  client.get(api.url() + "/vexmora/v1/latest");
  EXPECT_EQ(client.status(), 200);
  api.configure({{"answers", {{"token", {{"status", 302}}}}}});
  client.post(api.url() + "/token", "a=b");
  EXPECT_EQ(client.status(), 302);
  client.head(api.url() + "/");
  EXPECT_EQ(client.status(), 200);
}

TEST_F(RequestsTest, AnswersAreReadUpToOneMebibyte) {
  const std::size_t limit = Requests::kMaxAnswerBytes;
  ASSERT_EQ(limit, 1048576u);
  const std::string url = api.url() + "/vexmora/v1/latest";
  const std::string tooLarge = "Requests::get::Answer from '" + url + "' is larger than 1048576 bytes";
  const struct {
    std::size_t bytes;
    bool chunked;
    bool accepted;
  } cases[] = {
      {limit, false, true},      {limit, true, true},
      {limit + 1, false, false}, {limit + 1, true, false},
      {8 * limit, false, false}, {std::size_t{1} << 30, true, false},  // stopped long before its end
  };
  Requests client;
  for (const auto& c : cases) {
    api.configure({{"answers", {{"latest", {{"bytes", c.bytes}, {"chunked", c.chunked}}}}}});
    if (c.accepted) {
      const std::string answer = client.get(url);
      EXPECT_EQ(answer.size(), c.bytes) << c.bytes << " " << c.chunked;
      EXPECT_EQ(answer.substr(answer.find_first_not_of(' ')), R"({"version":"0.10.0"})");
    } else {
      EXPECT_EQ(errorOf([&] { client.get(url); }), tooLarge) << c.bytes << " " << c.chunked;
    }
  }
  api.configure({{"answers", {{"token", {{"bytes", limit + 1}}}}}});
  EXPECT_EQ(errorOf([&] { client.post(api.url() + "/token", "a=b"); }),
            "Requests::post::Answer from '" + api.url() + "/token' is larger than 1048576 bytes");
  // The handle serves the next request as usual.
  api.configure(nlohmann::json::object());
  EXPECT_EQ(client.get(url), R"({"version":"0.10.0"})");
}

TEST(UrlForDisplay, LeavesOutUserNameAndPassword) {
  const struct {
    std::string url, shown;
  } cases[] = {
      {"https://api.example.com/token", "https://api.example.com/token"},
      {"https://user:secret@api.example.com/token", "https://api.example.com/token"},
      {"https://user:se/cr@et@api.example.com:8443/vexmora/v1/", "https://api.example.com:8443/vexmora/v1/"},
      {"user:secret@localhost", "localhost"},
      {"http://127.0.0.1:9/latest?osname=a@b", "http://127.0.0.1:9/latest?osname=a@b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(urlForDisplay(c.url), c.shown) << c.url;
}

TEST_F(RequestsTest, LoopbackHostsAreNeverReachedThroughAProxy) {
  // A proxy would carry a plain-http request, credentials and all, off this machine,
  // and its own loopback is another host.
  const std::string url = api.url() + "/";
  const std::string localhostUrl = "http://localhost:" + url.substr(url.rfind(':') + 1);
  const std::optional<std::string> noProxies[] = {std::nullopt, "example.invalid"};
  for (const char* variable : {"http_proxy", "ALL_PROXY"}) {
    for (const std::optional<std::string>& noProxy : noProxies) {
      testsupport::ScopedEnv proxy(variable, "http://127.0.0.1:9");
      testsupport::ScopedEnv lower("no_proxy", noProxy);
      testsupport::ScopedEnv upper("NO_PROXY", std::nullopt);
      Requests client;
      EXPECT_EQ(client.head(url), "200") << variable;
      EXPECT_EQ(client.head(localhostUrl), "200") << variable;
    }
  }
}

TEST(RequestsEscape, EncodesAllButUnreservedCharacters) {
  Requests client;
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b+c/d=e", "a%20b%2Bc%2Fd%3De"},
      {"&?%\r\n", "%26%3F%25%0D%0A"},
      {std::string("\xc3\xa9\x00z", 4), "%C3%A9%00z"},
  };
  for (const auto& c : cases) EXPECT_EQ(client.escape(c.in), c.out) << c.in;
  // An empty view is empty, whatever lies behind it.
  const std::string text = "a b";
  EXPECT_EQ(client.escape(std::string_view(text.data(), 0)), "");
  EXPECT_EQ(client.escape(std::string_view(text.data() + 1, 0)), "");
  EXPECT_EQ(client.escape(std::string_view()), "");
  EXPECT_EQ(client.escape(std::string_view(text.data(), 2)), "a%20");
}

}  // namespace
