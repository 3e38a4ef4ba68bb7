/*
 * Starts a Python script as a child process, reads the base URL it prints as its first line of
 * output, and then steers it over HTTP with libcurl. The constructor has to get that line before
 * control requests can work, because control_ builds its targets from url_. configure, requests
 * and clearRequests all go through control_, which turns a failed exchange into an exception.
 * stop() ends and reaps the child, and the destructor calls it too. ScopedEnv and
 * StandinEnvironment put the matching settings into the test's own process and take them out
 * again.
 */
#include "support/ApiStandin.h"

#include <curl/curl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// Both ends of a pipe, closed on destruction.
struct Pipe {
  // -1 marks a closed end. closeEnd() resets to it so that the destructor doesn't close a
  // descriptor number that has since been given to something else.
  int fd[2] = {-1, -1};
  Pipe() {
    if (::pipe(fd) != 0) throw std::runtime_error("ApiStandin: pipe failed");
  }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void closeEnd(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

// The first line the child writes, within `timeout`.
std::string readFirstLine(int fd, std::chrono::seconds timeout) {
  std::string line;
  // The deadline is fixed once, so the time allowed covers the whole line and doesn't start afresh
  // with each byte.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("ApiStandin: no port reported in time");
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    // A result of 0 means that the last write end is closed. That can only show once the parent
    // has closed its own copy, which the constructor does before it calls this.
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) throw std::runtime_error("ApiStandin: the stand-in ended before reporting its port");
    if (c == '\n') return line;
    line += c;
  }
}

struct EasyCleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  // libcurl aborts the transfer if the callback returns fewer bytes than it was handed, so the
  // full count goes back.
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

ApiStandin::ApiStandin(StandinCredentials credentials) : credentials_(std::move(credentials)) {
  // The child's environment: ours, with the credentials it is to accept.
  std::vector<std::string> env;
  // Inherited entries with these names are dropped first, or the child would get two values for
  // one name. rfind(..., 0) == 0 is a prefix test.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("VEXMORA_CLIENT_SECRET=", 0) == 0 || entry.rfind("VEXMORA_API_USER=", 0) == 0 ||
        entry.rfind("VEXMORA_API_PASSWORD=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  env.push_back("VEXMORA_CLIENT_SECRET=" + credentials_.clientSecret);
  env.push_back("VEXMORA_API_USER=" + credentials_.user);
  env.push_back("VEXMORA_API_PASSWORD=" + credentials_.password);
  // These pointers refer into the strings of env, so env must not change until the spawn is done.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string python = VEXMORA_PYTHON;
  std::string script = VEXMORA_STANDIN_SCRIPT;
  char* argv[] = {python.data(), script.data(), nullptr};

  Pipe out;
  FileActions files;
  posix_spawn_file_actions_adddup2(&files.actions, out.fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&files.actions, out.fd[0]);
  posix_spawn_file_actions_addclose(&files.actions, out.fd[1]);
  if (posix_spawn(&pid_, python.c_str(), &files.actions, nullptr, argv, envp.data()) != 0) {
    pid_ = -1;
    throw std::runtime_error("ApiStandin: cannot start " + python);
  }
  out.closeEnd(1);
  try {
    url_ = readFirstLine(out.fd[0], std::chrono::seconds(20));
  } catch (...) {
    // The destructor doesn't run for an object whose constructor throws, so the child has to be
    // ended here.
    stop();
    throw;
  }
}

ApiStandin::~ApiStandin() { stop(); }

void ApiStandin::stop() {
  // Makes repeated calls harmless, and keeps kill() from getting -1, which would signal every
  // process it may reach.
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // 500 tries 10 ms apart give the child about five seconds to end on SIGTERM before it is killed.
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::map<std::string, std::string> ApiStandin::environment() const {
  return {{"VEXMORA_API_URL", url_},
          {"VEXMORA_CLIENT_SECRET", credentials_.clientSecret},
          {"VEXMORA_API_USER", credentials_.user},
          {"VEXMORA_API_PASSWORD", credentials_.password}};
}

void ApiStandin::configure(const nlohmann::json& behaviour) {
  control_("POST", "/_standin/config", behaviour.dump());
}

nlohmann::json ApiStandin::requests() const {
  return nlohmann::json::parse(control_("GET", "/_standin/requests", ""));
}

std::vector<std::string> ApiStandin::requestLines() const {
  std::vector<std::string> lines;
  for (const nlohmann::json& r : requests())
    lines.push_back(r.at("method").get<std::string>() + " " + r.at("path").get<std::string>());
  return lines;
}

void ApiStandin::clearRequests() { control_("DELETE", "/_standin/requests", ""); }

std::string ApiStandin::control_(const char* method, const std::string& path,
                                 const std::string& body) const {
  const std::unique_ptr<CURL, EasyCleanup> h(curl_easy_init());
  if (!h) throw std::runtime_error("ApiStandin: curl_easy_init failed");
  const std::string target = url_ + path;
  std::string answer;
  const std::unique_ptr<curl_slist, SlistFree> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"));
  curl_easy_setopt(h.get(), CURLOPT_URL, target.c_str());
  curl_easy_setopt(h.get(), CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
  // libcurl keeps the pointer and doesn't copy the body, so body must outlive curl_easy_perform.
  if (std::strcmp(method, "POST") == 0) curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(h.get(), CURLOPT_NOPROXY, "*");  // the stand-in is on this machine
  const CURLcode code = curl_easy_perform(h.get());
  long status = 0;
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK || status != 200)
    throw std::runtime_error("ApiStandin: control request " + path + " failed: " + answer);
  return answer;
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // The old value is copied before setenv, which may invalidate the pointer from getenv. An empty
  // saved_ records that the variable was unset.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (saved_)
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

StandinEnvironment::StandinEnvironment(const ApiStandin& api) {
  // ScopedEnv can't be copied or moved, so the objects are built in place in the list.
  for (const auto& [name, value] : api.environment()) vars_.emplace_back(name, value);
}

}  // namespace testsupport
