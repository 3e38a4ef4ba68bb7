#pragma once
// Runs an executable as a child process with extra environment variables and
// collects its exit status, standard output and standard error.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct ProgramRun {
  int status = -1;         // exit status; -1 when it did not exit normally
  bool timedOut = false;   // killed after the time limit
  std::string out;         // standard output
  std::string err;         // standard error

  // Lines of standard error that begin with `prefix`.
  std::vector<std::string> errLines(const std::string& prefix) const;
  // "status N, stdout: ..., stderr: ..." for failure messages.
  std::string describe() const;
};

// The built executable; empty when it is not part of the build.
const char* executable();

// Starts `program` with `args` (argv[1...]) in `workDir`; the child's
// environment is the current one with `env` added or replaced. Standard output
// and standard error go to files in `workDir`, read back after the exit.
ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env,
                      const std::filesystem::path& workDir,
                      std::chrono::seconds limit = std::chrono::seconds(300));

}  // namespace e2e
