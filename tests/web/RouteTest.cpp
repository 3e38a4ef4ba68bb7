// The web API routes against the local stand-in: connection test, token,
// host information and run report, with every way an answer can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/ApiStandin.h"
#include "support/ErrorText.h"
#include "web/Route.h"

namespace {

using testsupport::ApiStandin;
using testsupport::errorOf;
using nlohmann::json;
using Lines = std::vector<std::string>;

const std::string kPrefix = "vexmora/v1";

// The recorded header lines, "name: value", in the order received.
Lines headerLines(const json& request) {
  Lines lines;
  for (const auto& h : request.at("headers"))
    lines.push_back(h[0].get<std::string>() + ": " + h[1].get<std::string>());
  return lines;
}

// The lines of the request whose name is one of the API's own headers, in order.
Lines apiHeaders(const json& request) {
  Lines out;
  for (const std::string& line : headerLines(request))
    for (const char* name : {"Authorization:", "accept:", "Content-Type:"})
      if (line.rfind(name, 0) == 0) out.push_back(line);
  return out;
}

ApiCredentials credentialsOf(const ApiStandin& api) {
  return {api.credentials().clientSecret, api.credentials().user, api.credentials().password};
}

CreateEntryData sampleEntry() {
  CreateEntryData entry;
  entry.runtime_data.version = "0.10.0";
  entry.runtime_data.gitrev = "6fa1851[dev/staging]";
  entry.runtime_data.uname = "Linux host 6.1.0 #1 SMP x86_64";
  entry.runtime_data.appname = "vexmora";
  entry.runtime_data.timestamp_utc = 1700000000;
  entry.runtime_data.runtime_in_sec = 0.1 + 0.2;
  entry.runtime_data.exit_message = "Success";
  entry.runtime_data.uuid = std::string(64, 'a');
  entry.host_info.ip_address = "192.0.2.7";
  entry.host_info.geo_info = GeoInfo{};
  entry.host_info.geo_info->city = "Zürich";
  return entry;
}

class RouteTest : public ::testing::Test {
 protected:
  // A token route on the stand-in with a fresh token, its requests forgotten.
  std::string freshToken(TokenRoute& route) {
    std::string token;
    route.requestToken("vexmora", credentialsOf(api), token);
    api.clearRequests();
    return token;
  }

  ApiStandin api;
};

TEST_F(RouteTest, ConstructionTestsBaseAndPrefix) {
  TokenRoute route(api.url(), kPrefix);
  EXPECT_EQ(route.baseUrl(), api.url());
  EXPECT_EQ(route.url(), api.url() + "/vexmora/v1");
  EXPECT_EQ(route.tokenUrl(), api.url() + "/token");
  const json seen = api.requests();
  EXPECT_EQ(api.requestLines(), (Lines{"HEAD /", "HEAD /vexmora/v1/"}));
  for (const json& r : seen) EXPECT_EQ(apiHeaders(r), (Lines{"accept: application/json"}));

  api.clearRequests();
  Route bare(api.url(), "");
  EXPECT_EQ(bare.url(), api.url());
  EXPECT_EQ(api.requestLines(), (Lines{"HEAD /"}));
}

TEST_F(RouteTest, ConnectionTestWantsExactly200) {
  const struct {
    const char* path;
    int status;
    std::string failedUrl;
  } cases[] = {
      {"/", 404, api.url()},
      {"/", 204, api.url()},
      {"/", 301, api.url()},
      {"/vexmora/v1/", 404, api.url() + "/vexmora/v1"},
      {"/vexmora/v1/", 500, api.url() + "/vexmora/v1"},
  };
  for (const auto& c : cases) {
    api.configure({{"head", {{c.path, c.status}}}});
    EXPECT_EQ(errorOf([&] { TokenRoute(api.url(), kPrefix); }),
              "Route::testConnection_ failed for '" + c.failedUrl +
                  "'. response = " + std::to_string(c.status))
        << c.path << " " << c.status;
  }
}

TEST_F(RouteTest, NoServerAndClearTextUrlsFailBeforeAnyAnswer) {
  EXPECT_EQ(errorOf([&] { TokenRoute("http://api.example.invalid", kPrefix); }),
            "Route::Route:Refused URL 'http://api.example.invalid': "
            "plain http is allowed for a loopback host only");
  const std::string url = api.url();
  api.stop();
  EXPECT_EQ(errorOf([&] { TokenRoute(url, kPrefix); }),
            "Requests::head::Error code(=7): Couldn't connect to server. Cannot reach the web API at '" +
                url + "/' (VEXMORA_API_URL sets its address)");
  // A user name and password in the URL are named nowhere.
  const std::string withUser = "http://user:secret@" + url.substr(std::string("http://").size());
  EXPECT_EQ(errorOf([&] { TokenRoute(withUser, kPrefix); }),
            "Requests::head::Error code(=7): Couldn't connect to server. Cannot reach the web API at '" +
                url + "/' (VEXMORA_API_URL sets its address)");
  EXPECT_EQ(errorOf([&] { TokenRoute("ftp://user:secret@example.com", kPrefix); }),
            "Route::Route:Refused URL 'ftp://example.com': only https is allowed");
}

TEST_F(RouteTest, TokenRequestIsAPasswordGrantForm) {
  TokenRoute route(api.url(), kPrefix);
  api.clearRequests();
  std::string token = "old";
  route.requestToken("vexmora", credentialsOf(api), token);
  EXPECT_NE(token, "old");
  EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2);
  const json seen = api.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["path"], "/token");
  // The test credentials hold "+", "/", "=", "&" and a blank: accepted only when percent-encoded.
  EXPECT_EQ(seen[0]["refused"], json::array());
  EXPECT_EQ(seen[0]["form_keys"],
            json({"grant_type", "username", "password", "scope", "client_id", "client_secret"}));
  EXPECT_EQ(seen[0]["form"], json({{"grant_type", "password"}, {"scope", ""}, {"client_id", "vexmora"}}));
  const Lines lines = headerLines(seen[0]);
  const std::string form = "Content-Type: application/x-www-form-urlencoded";
  EXPECT_NE(std::find(lines.begin(), lines.end(), form), lines.end());
  EXPECT_EQ(apiHeaders(seen[0]), (Lines{"accept: application/json", form}));
}

TEST_F(RouteTest, FailedTokenAnswersLeaveTheTokenUnchanged) {
  TokenRoute route(api.url(), kPrefix);
  const auto refused = [&](const std::string& status) {
    return "TokenRoute::requestToken:token request refused: HTTP " + status + " from '" + api.url() +
           "/token'";
  };
  const struct {
    json change;
    std::string error;
  } cases[] = {
      {{{"drop", {"token_type"}}}, "[json.exception.out_of_range.403] key 'token_type' not found"},
      {{{"drop", {"access_token"}}}, "[json.exception.out_of_range.403] key 'access_token' not found"},
      {{{"set", {{"access_token", 5}}}},
       "[json.exception.type_error.302] type must be string, but is number"},
      {{{"body", "<html>busy</html>"}}, "[json.exception.parse_error.101] the token answer is not JSON text"},
      {{{"body", ""}}, "[json.exception.parse_error.101] the token answer is not JSON text"},
      {{{"body", "[]"}}, "[json.exception.type_error.304] cannot use at() with array"},
      // Any status but 2xx, whatever the answer holds.
      {{{"status", 500}, {"body", "<html>busy</html>"}}, refused("500 (server error)")},
      {{{"status", 500}}, refused("500 (server error)")},
      {{{"status", 302}, {"body", ""}}, refused("302 (redirect, not followed)")},
      {{{"status", 301}}, refused("301 (redirect, not followed)")},
      {{{"status", 404}}, refused("404 (client error)")},
      {{{"status", 201}}, "no error"},
  };
  for (const auto& c : cases) {
    api.configure({{"answers", {{"token", c.change}}}});
    std::string token = "old";
    const std::string error = errorOf([&] { route.requestToken("vexmora", credentialsOf(api), token); });
    EXPECT_EQ(error, c.error) << c.change;
    if (c.error != "no error") {
      EXPECT_EQ(token, "old");
    }
  }
  // Refused credentials.
  api.configure(json::object());
  ApiCredentials wrong = credentialsOf(api);
  wrong.password += "x";
  std::string token = "old";
  EXPECT_EQ(errorOf([&] { route.requestToken("vexmora", wrong, token); }), refused("401 (client error)"));
  EXPECT_EQ(api.requests().back()["refused"], json({"password"}));
  EXPECT_EQ(token, "old");
}

TEST_F(RouteTest, HostInformationIsReadFromTheAnswer) {
  TokenRoute route(api.url(), kPrefix);
  const std::string token = freshToken(route);
  const HostInfo info = route.getHostInfo(token);
  EXPECT_EQ(info.ip_address, "127.0.0.1");
  ASSERT_TRUE(info.host_by_address && info.geo_info);
  EXPECT_EQ(info.host_by_address->aliases, Lines{"localhost.localdomain"});
  EXPECT_EQ(info.geo_info->asn, 64512);
  EXPECT_EQ(info.geo_info->region, std::nullopt);
  const json seen = api.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["path"], "/vexmora/v1/hostinfo");
  EXPECT_EQ(seen[0]["auth"], "valid");
  EXPECT_EQ(apiHeaders(seen[0]), (Lines{"Authorization: Bearer [redacted]", "accept: application/json"}));
}

TEST_F(RouteTest, FailedHostInformationAnswersRaiseTheJsonLibraryErrors) {
  TokenRoute route(api.url(), kPrefix);
  const std::string token = freshToken(route);
  const std::string refused = "TokenRoute::getHostInfo:host information request refused: HTTP ";
  const struct {
    json change;
    std::string error;
  } cases[] = {
      {{{"body", "Internal Server Error"}},
       "[json.exception.parse_error.101] the host information answer is not JSON text"},
      {{{"status", 500}}, refused + "500 (server error) from '" + api.url() + "/vexmora/v1/hostinfo'"},
      {{{"status", 307}},
       refused + "307 (redirect, not followed) from '" + api.url() + "/vexmora/v1/hostinfo'"},
      {{{"drop", {"ip_address"}}}, "[json.exception.out_of_range.403] key 'ip_address' not found"},
      {{{"set", {{"ip_address", nullptr}}}},
       "[json.exception.type_error.302] type must be string, but is null"},
      {{{"set", {{"geo_info.asn", "64512"}}}},
       "[json.exception.type_error.302] type must be number, but is string"},
      {{{"set", {{"host_by_address.aliases", "a"}}}},
       "[json.exception.type_error.302] type must be array, but is string"},
  };
  for (const auto& c : cases) {
    api.configure({{"answers", {{"hostinfo", c.change}}}});
    const std::string error = errorOf([&] { route.getHostInfo(token); });
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.change;
  }
  // A refused token.
  api.configure(json::object());
  EXPECT_EQ(errorOf([&] { route.getHostInfo("a.b.c"); }),
            refused + "401 (client error) from '" + api.url() + "/vexmora/v1/hostinfo'");
  EXPECT_EQ(api.requests().back()["auth"], "invalid");
}

TEST_F(RouteTest, RunReportIsPostedAndItsEchoCompared) {
  TokenRoute route(api.url(), kPrefix);
  const std::string token = freshToken(route);
  const CreateEntryData entry = sampleEntry();
  route.createEntry(token, entry);
  json seen = api.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["path"], "/vexmora/v1/create_entry");
  EXPECT_EQ(seen[0]["body"], json(entry));
  // Compact, with the text as UTF-8 rather than escaped.
  EXPECT_EQ(seen[0]["body_text"], json(entry).dump());
  EXPECT_NE(seen[0]["body_text"].get<std::string>().find("\"city\":\"Zürich\",\"country_iso_code\":null"),
            std::string::npos);
  EXPECT_EQ(apiHeaders(seen[0]), (Lines{"Authorization: Bearer [redacted]", "accept: application/json",
                                        "Content-Type: application/json"}));

  const struct {
    json change;
    std::string error;
  } cases[] = {
      {{{"set", {{"host_info.ip_address", "198.51.100.1"}}}}, "no error"},
      {{{"drop", {"host_info.geo_info"}}}, "no error"},
      {{{"nudge", {"runtime_data.runtime_in_sec"}}}, "sendToSB failed"},
      {{{"set", {{"runtime_data.exit_message", "Succes"}}}}, "sendToSB failed"},
      {{{"set", {{"runtime_data.timestamp_utc", 1700000001}}}}, "sendToSB failed"},
      {{{"set", {{"runtime_data.uuid", std::string(64, 'b')}}}}, "sendToSB failed"},
      {{{"drop", {"host_info"}}}, "[json.exception.out_of_range.403] key 'host_info' not found"},
      {{{"drop", {"runtime_data.uuid", "runtime_data.appname"}}},
       "[json.exception.out_of_range.403] key 'appname' not found"},
      {{{"set", {{"runtime_data.timestamp_utc", "1700000000"}}}},
       "[json.exception.type_error.302] type must be number, but is string"},
      {{{"body", "stored"}}, "[json.exception.parse_error.101] the run report's echo is not JSON text"},
      // An echo as it should be, but not with a 2xx status.
      {{{"status", 500}},
       "TokenRoute::createEntry:run report refused: HTTP 500 (server error) from '" + api.url() +
           "/vexmora/v1/create_entry'"},
  };
  for (const auto& c : cases) {
    api.configure({{"answers", {{"create_entry", c.change}}}});
    const std::string error = errorOf([&] { route.createEntry(token, entry); });
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.change;
  }
}

// An error text can name a path whose bytes are not UTF-8: the report goes
// with U+FFFD in their place, and its echo is taken.
TEST_F(RouteTest, RunReportsWithTextThatIsNotUtf8AreSent) {
  TokenRoute route(api.url(), kPrefix);
  const std::string token = freshToken(route);
  CreateEntryData entry = sampleEntry();
  entry.runtime_data.exit_message = "Cannot open 'run/bad\xff\xfe.h5' (Tr\xC3\xA4ger)";
  route.createEntry(token, entry);
  const json seen = api.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["body"]["runtime_data"]["exit_message"],
            "Cannot open 'run/bad\xEF\xBF\xBD\xEF\xBF\xBD.h5' (Tr\xC3\xA4ger)");
}

TEST_F(RouteTest, OnlyJsonWebTokenCharactersGoIntoTheAuthorizationLine) {
  TokenRoute route(api.url(), kPrefix);
  api.clearRequests();
  for (const std::string bad : {"a.b.c\r\nX-Injected: 1", "a.b.c\n", "a b.c", "a.b.c;", "", "a.b.c\x80"}) {
    EXPECT_EQ(errorOf([&] { route.getHostInfo(bad); }),
              "TokenRoute::getHostInfo:Access token holds characters a JSON Web Token does not have");
    EXPECT_EQ(errorOf([&] { route.createEntry(bad, sampleEntry()); }),
              "TokenRoute::createEntry:Access token holds characters a JSON Web Token does not have");
  }
  EXPECT_EQ(api.requests(), json::array());
  // Every token character passes (the stand-in refuses the token itself).
  EXPECT_EQ(errorOf([&] { route.getHostInfo("AZaz09-_.x"); }),
            "TokenRoute::getHostInfo:host information request refused: HTTP 401 (client error) from '" +
                api.url() + "/vexmora/v1/hostinfo'");
}

TEST_F(RouteTest, StalledAnswersEndAtTheTimeOut) {
  TokenRoute route(api.url(), kPrefix, 1, 1);
  const std::string token = freshToken(route);
  api.configure({{"answers", {{"hostinfo", {{"stall", 3}}}, {"token", {{"stall", 3}}}}}});
  EXPECT_EQ(errorOf([&] { route.getHostInfo(token); }),
            "Requests::get::Error code(=28): Timeout was reached. Cannot reach the web API at '" + route.url() +
                "/hostinfo' (VEXMORA_API_URL sets its address)");
  std::string fresh;
  EXPECT_EQ(errorOf([&] { route.requestToken("vexmora", credentialsOf(api), fresh); }),
            "Requests::post::Error code(=28): Timeout was reached. Cannot reach the web API at '" +
                route.tokenUrl() + "' (VEXMORA_API_URL sets its address)");
  EXPECT_TRUE(fresh.empty());
}

// "\u"-escapes of every byte, as a JSON string may carry a text.
std::string unicodeEscaped(const std::string& text) {
  std::string out;
  const char* const hex = "0123456789abcdef";
  for (unsigned char c : text) out += std::string("\\u00") + hex[c >> 4] + hex[c & 15];
  return out;
}

// Whether `text` holds six characters in a row of `secret`.
bool holdsPartOf(const std::string& text, const std::string& secret) {
  for (std::size_t i = 0; i + 6 <= secret.size(); ++i)
    if (text.find(secret.substr(i, 6)) != std::string::npos) return true;
  return false;
}

// A server that echoes what it was sent, whole, cut, escaped or encoded, in
// answers of every kind: no error text quotes any of it.
TEST_F(RouteTest, ErrorTextsQuoteNothingOfAnAnswerToCredentials) {
  TokenRoute route(api.url(), kPrefix);
  const std::string token = freshToken(route);
  const ApiCredentials credentials = credentialsOf(api);
  Requests encoder;
  Lines secrets{credentials.clientSecret, credentials.user, credentials.password, token};
  for (const std::string& secret : Lines(secrets)) {
    secrets.push_back(encoder.escape(secret));
    secrets.push_back(unicodeEscaped(secret));
  }
  Lines echoes;
  for (const std::string& secret : secrets) {
    echoes.push_back(secret);
    echoes.push_back(secret.substr(0, secret.size() - 1));
    echoes.push_back(secret.substr(1));
  }
  echoes.push_back("grant_type=password&username=" + encoder.escape(credentials.user) +
                   "&password=" + encoder.escape(credentials.password) +
                   "&scope=&client_id=vexmora&client_secret=" + encoder.escape(credentials.clientSecret));
  // All echoes in one string of each answer kind, and each alone as the answer's text.
  std::string all;
  for (const std::string& echo : echoes) all += echo + " ";
  std::vector<std::pair<int, std::string>> answers;
  for (int status : {200, 401})
    for (const std::string& body :
         {"\"" + all, "{\"detail\": \"" + all + "\"}", "{\"" + all + "\": 1", "[\"" + all + "\"]"})
      answers.emplace_back(status, body);
  for (const std::string& echo : echoes) answers.emplace_back(200, echo);
  for (const auto& [status, body] : answers) {
    api.configure({{"answers",
                    {{"token", {{"status", status}, {"body", body}}},
                     {"hostinfo", {{"status", status}, {"body", body}}},
                     {"create_entry", {{"status", status}, {"body", body}}}}}});
    std::string fresh;
    for (const std::string& error : {errorOf([&] { route.requestToken("vexmora", credentials, fresh); }),
                                     errorOf([&] { route.getHostInfo(token); }),
                                     errorOf([&] { route.createEntry(token, sampleEntry()); })}) {
      EXPECT_NE(error, "no error");
      bool leaked = false;
      for (const std::string& secret : secrets) leaked = leaked || holdsPartOf(error, secret);
      EXPECT_FALSE(leaked) << error << "\nanswer " << status << ": " << body;
    }
  }
  // Nor does an Authorization line refused before it is sent.
  EXPECT_FALSE(holdsPartOf(errorOf([&] { route.getHostInfo(token + "\n"); }), token));
}

}  // namespace
