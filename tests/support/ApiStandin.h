#pragma once
// Runs the local stand-in of the web API (tools/api-standin/standin.py) as a child
// process for the lifetime of this object.
//
//   testsupport::ApiStandin api;                      // started on a free port
//   testsupport::ScopedEnv url("VEXMORA_API_URL", api.url());
//   api.configure({{"answers", {{"hostinfo", {{"body", "<html>"}}}}}});
//   ... run the client ...
//   nlohmann::json seen = api.requests();             // [{"method", "path", ...}, ...]
//
// The stand-in accepts the credentials given to the constructor; tests hand the
// client the same ones through the environment (ScopedEnv, or StandinEnvironment).
#include <sys/types.h>

#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testsupport {

struct StandinCredentials {
  std::string clientSecret = "Tq8+zL3/w0X=Vf5n_Jk7-Hs2~Pd9aRcYb4Ue6Mg1NoAi";
  std::string user = "test user";
  std::string password = "p&ss=w+rd";
};

class ApiStandin {
 public:
  explicit ApiStandin(StandinCredentials credentials = {});
  ~ApiStandin();
  ApiStandin(const ApiStandin&) = delete;
  ApiStandin& operator=(const ApiStandin&) = delete;

  // Base URL, "http://127.0.0.1:<port>".
  const std::string& url() const { return url_; }
  const StandinCredentials& credentials() const { return credentials_; }
  // The client's settings pointing at this stand-in, by variable name: VEXMORA_API_URL and the
  // three credentials.
  std::map<std::string, std::string> environment() const;

  // Replaces the stand-in's behaviour (keys described in standin.py).
  void configure(const nlohmann::json& behaviour);
  // The requests received since the start or the last clearRequests().
  nlohmann::json requests() const;
  // "METHOD path" of each recorded request, in order.
  std::vector<std::string> requestLines() const;
  void clearRequests();

  // Ends the server; url() then names a port where nothing listens.
  void stop();

 private:
  std::string control_(const char* method, const std::string& path, const std::string& body) const;

  StandinCredentials credentials_;
  pid_t pid_ = -1;
  std::string url_;
};

// Sets (or with nullopt unsets) an environment variable and restores it on destruction.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// The client's settings pointing at a stand-in (ApiStandin::environment()) set in this process.
class StandinEnvironment {
 public:
  explicit StandinEnvironment(const ApiStandin& api);

 private:
  std::list<ScopedEnv> vars_;
};

}  // namespace testsupport
