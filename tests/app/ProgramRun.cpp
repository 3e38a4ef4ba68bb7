#include "app/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

const char* executable() {
#ifdef VEXMORA_EXE
  return VEXMORA_EXE;
#else
  return "";
#endif
}

namespace {

// Owns the file actions of one spawn.
class FileActions {
 public:
  FileActions() {
    if (posix_spawn_file_actions_init(&actions_) != 0)
      throw std::runtime_error("posix_spawn_file_actions_init failed");
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }

  void open(int fd, const fs::path& path, int flags) {
    if (posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, 0644) != 0)
      throw std::runtime_error("cannot redirect to " + path.string());
  }
  void chdir(const fs::path& dir) {
    if (posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str()) != 0)
      throw std::runtime_error("cannot change to " + dir.string());
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Owns the attributes of one spawn: the child starts with the default handling
// of the stop signals and no signal blocked, as from an interactive shell,
// whatever this process inherited.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    if (posix_spawnattr_init(&attr_) != 0) throw std::runtime_error("posix_spawnattr_init failed");
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF})
      sigaddset(&defaults, stop);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

// "NAME=value" entries: the current environment with `extra` merged in.
std::vector<std::string> environment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) merged[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : merged) out.push_back(k + "=" + v);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (std::string& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

std::vector<std::string> ProgramRun::errLines(const std::string& prefix) const {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

std::string ProgramRun::describe() const {
  return "status " + std::to_string(status) + (timedOut ? " (timed out)" : "") + "\n--- stdout:\n" +
         out + "\n--- stderr:\n" + err;
}

RunningProgram::RunningProgram(const fs::path& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env, const fs::path& workDir)
    : workDir_(workDir) {
  const fs::path outFile = workDir / "program.stdout";
  const fs::path errFile = workDir / "program.stderr";
  FileActions actions;
  actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  actions.open(STDOUT_FILENO, outFile, O_WRONLY | O_CREAT | O_TRUNC);
  actions.open(STDERR_FILENO, errFile, O_WRONLY | O_CREAT | O_TRUNC);
  actions.chdir(workDir);

  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = environment(env);
  std::vector<char*> argvPtr = pointers(argv);
  std::vector<char*> envPtr = pointers(envp);

  const SpawnAttributes attributes;
  if (const int rc = posix_spawn(&pid_, program.c_str(), actions.get(), attributes.get(), argvPtr.data(),
                                 envPtr.data());
      rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(rc));
  }
}

RunningProgram::~RunningProgram() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int wstatus = 0;
  ::waitpid(pid_, &wstatus, 0);
}

void RunningProgram::signal(int number) const {
  if (pid_ > 0) ::kill(pid_, number);
}

ProgramRun RunningProgram::wait(std::chrono::seconds limit) {
  if (pid_ <= 0) throw std::runtime_error("the program has ended already");
  const pid_t pid = pid_;
  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int wstatus = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (done < 0) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      run.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  if (!run.timedOut && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  if (!run.timedOut && WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
  run.out = readFile(workDir_ / "program.stdout");
  run.err = readFile(workDir_ / "program.stderr");
  return run;
}

ProgramRun runProgram(const fs::path& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const fs::path& workDir,
                      std::chrono::seconds limit) {
  return RunningProgram(program, args, env, workDir).wait(limit);
}

}  // namespace e2e
