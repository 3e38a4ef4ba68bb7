#pragma once
// Tests that run the built executable in a scratch folder against the web API
// stand-in: the fixture starts the stand-in and runs the program with the
// client's environment pointing at it. Skipped when the executable is not built.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ProgramRun.h"
#include "io/H5TestSupport.h"
#include "support/ApiStandin.h"

namespace e2e {

inline const char* const kExecutable = executable();

class ExecutableTest : public h5test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    if (*kExecutable == 0) GTEST_SKIP() << "the executable is not built";
    api_ = std::make_unique<testsupport::ApiStandin>();
  }

  ProgramRun run(const std::vector<std::string>& args) const {
    return runProgram(kExecutable, args, api_->environment(), dir(), std::chrono::seconds(120));
  }
  std::unique_ptr<RunningProgram> start(const std::vector<std::string>& args) const {
    return std::make_unique<RunningProgram>(kExecutable, args, api_->environment(), dir());
  }

  // Runs `args` (a program and its arguments) as the ordinary user 65534,
  // through setpriv, with the client's environment.
  ProgramRun runAsUser(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
    return runProgram(kSetpriv, args, api_->environment(), dir(), std::chrono::seconds(120));
  }
  // Whether tests can run programs as an ordinary user: as root, with setpriv.
  static bool canRunAsUser() { return ::geteuid() == 0 && std::filesystem::exists(kSetpriv); }

  testsupport::ApiStandin& api() { return *api_; }

  // The exit messages of the run reports received.
  std::vector<std::string> reports() const {
    std::vector<std::string> out;
    for (const nlohmann::json& r : api_->requests())
      if (r.at("path") == "/vexmora/v1/create_entry")
        out.push_back(r.at("body").at("runtime_data").at("exit_message").get<std::string>());
    return out;
  }

 private:
  static constexpr const char* kSetpriv = "/usr/bin/setpriv";
  std::unique_ptr<testsupport::ApiStandin> api_;
};

}  // namespace e2e
