#pragma once
// Runs an executable as a child process with extra environment variables and
// collects its exit status, standard output and standard error.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct ProgramRun {
  int status = -1;         // exit status; -1 when it did not exit normally
  int signal = 0;          // the signal that ended it; 0 when it exited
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

// A program started as a child process. Standard output and standard error go
// to files in the working folder, read back by wait. A child that is still
// running when its owner goes is killed.
class RunningProgram {
 public:
  // Starts `program` with `args` (argv[1...]) in `workDir`; the child's
  // environment is the current one with `env` added or replaced.
  RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::filesystem::path& workDir);
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram();

  pid_t pid() const { return pid_; }
  // Sends a signal to the child.
  void signal(int number) const;
  // Waits for the end, killing the child after `limit`.
  ProgramRun wait(std::chrono::seconds limit = std::chrono::seconds(300));

 private:
  std::filesystem::path workDir_;
  pid_t pid_ = -1;
};

// Starts `program` as RunningProgram does and waits for its end.
ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env,
                      const std::filesystem::path& workDir,
                      std::chrono::seconds limit = std::chrono::seconds(300));

}  // namespace e2e
